// What the browser tests share: the browser, the server's address, and a
// page that records every console error and uncaught exception.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const base = process.env.TIMETABLE_BASE_URL;
export const screenshots = process.env.TIMETABLE_SCREENSHOTS;
export const accessKey = process.env.TIMETABLE_ACCESS_KEY;
if (!base) throw new Error('TIMETABLE_BASE_URL is not set: run tests/browser/run.sh');

export async function launch() {
  const profile = mkdtempSync(path.join(tmpdir(), 'timetable-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 800 },
    locale: 'ru-RU',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.setDefaultTimeout(20000);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new tab whose console errors and page exceptions are collected.
export async function openPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`exception: ${error.message}`));
  return { page, problems };
}

// Opens a page and waits until its scripts have finished loading data.
export async function visit(page, route) {
  await page.goto(base + route);
  await page.waitForLoadState('networkidle');
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
}

// Stores the access key in the browser the way the sign-in page does, for
// tests whose subject is not the sign-in itself.
export async function useAccessKey(page) {
  await page.goto(`${base}/auth/`);
  await page.evaluate((key) => localStorage.setItem('timetable.token', key), accessKey);
}

export async function api(route, init) {
  const response = await fetch(base + route, init);
  const text = await response.text();
  return { status: response.status, body: text.trim() === '' ? null : JSON.parse(text) };
}

export async function shoot(page, name, options = {}) {
  if (screenshots) await page.screenshot({ path: path.join(screenshots, `${name}.png`), ...options });
}
