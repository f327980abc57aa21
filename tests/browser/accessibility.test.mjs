// axe-core over every page, and over the editor of a group's approved week
// with a lesson picked: no critical and no serious findings.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { launch, openPage, useAccessKey, visit } from './support.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The serious and critical findings on the page as it stands.
async function findings(page) {
  await page.addScriptTag({ path: axePath });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

const routes = ['/plan/', '/teacher/', '/group/', '/classroom/', '/subject/', '/specialty/', '/cycle/', '/bellschedule/',
  '/load/', '/teachercard/?id=3', '/groupcard/?id=1', '/schedule/', '/auth/', '/api/', '/timetable/?kind=group&id=3',
  '/timetable/?kind=teacher&id=3', '/timetable/?kind=room&id=1', '/timetable/?kind=day&id=monday', '/terms/',
  '/changes/?date=2031-09-09', '/timetable/?kind=group&id=3&date=2031-09-09'];

test('every page has no critical or serious accessibility finding', async () => {
  const { page } = await openPage(browser.context);
  const found = [];
  for (const route of routes) {
    await visit(page, route);
    for (const finding of await findings(page)) found.push(`${route}: ${finding}`);
  }
  assert.deepEqual(found, []);
  await page.close();
});

test('the editor with a lesson picked has no critical or serious accessibility finding', async () => {
  const { page } = await openPage(browser.context);
  await useAccessKey(page);
  // ССА-23-1 has an approved even week in the sample.
  await visit(page, '/timetable/?kind=group&id=3&parity=even');
  const slot = page.locator('.week-grid .slot.editable').first();
  await slot.waitFor();
  await slot.focus();
  await page.keyboard.press('Enter');
  await page.locator('.edit-tools .status', { hasText: 'Выбрано' }).waitFor();
  assert.deepEqual(await findings(page), []);
  await page.close();
});
