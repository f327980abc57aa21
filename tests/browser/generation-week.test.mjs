// The week page as a planner uses it: the week is built as a job whose
// progress shows and which can be cancelled; the workbook downloaded is the
// week on screen; the unplaced list can be acted on; a college's own week
// shape is what the grid draws, periods counted from 1. Runs before
// pages.test.mjs (whose last test stops the database).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launch, openPage, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const jobPath = /\/api\/schedule\/week\/jobs\/[0-9a-f]+$/;
const sheets = ['Monday-1', 'Tuesday-2', 'Wednesday-3', 'Thursday-4', 'Friday-5', 'Saturday-6', 'Sunday-0'];

async function generate(page) {
  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  await page.locator('#schedule-status:is(.ok, .warn, .error)').waitFor();
}

test('the week is built as a job: its progress shows, and a cancel keeps the week found so far', async () => {
  const { page, problems } = await openPage(browser.context);
  await visit(page, '/schedule/');
  // The server's search is quick on the sample: its progress is stood in
  // for (as far as the test says) until the page cancels, then the real
  // job's week comes back as the week of a cancelled search.
  let placed = 10;
  let cancelledUrl = null;
  await page.route(jobPath, async (route) => {
    const method = route.request().method();
    if (method === 'DELETE') {
      cancelledUrl = route.request().url();
      return route.fulfill({ json: { State: 'running', Placed: 40, Of: 50, Searched_ms: 900 } });
    }
    if (cancelledUrl === null) return route.fulfill({ json: { State: 'running', Placed: placed, Of: 50, Searched_ms: 10 * placed } });
    const real = await route.fetch();
    const state = await real.json();
    return route.fulfill({ json: state.State === 'done' ? { ...state, State: 'cancelled' } : state });
  });
  const started = page.waitForResponse((response) => response.request().method() === 'POST'
    && response.url().endsWith('/api/schedule/week/jobs/'));
  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  const job = (await (await started).json()).Job;
  assert.match(job, /^[0-9a-f]{16}$/);
  await page.locator('#schedule-status', { hasText: 'размещено 10 из 50…' }).waitFor();
  placed = 30;
  await page.locator('#schedule-status', { hasText: 'размещено 30 из 50…' }).waitFor();
  const cancel = page.getByRole('button', { name: 'Отменить' });
  await cancel.click();
  await page.locator('#schedule-status:is(.ok, .warn, .error)').waitFor();
  assert.match(await page.locator('#schedule-status').innerText(), /^Поиск остановлен: показана лучшая неделя/);
  assert.ok(cancelledUrl.endsWith(`/api/schedule/week/jobs/${job}`));
  assert.equal(await cancel.isVisible(), false);
  assert.ok(await page.locator('#week .group-week').count() > 0);
  assert.deepEqual(problems, []);
  await page.close();
});

// The lessons of each day sheet, group and period (from 0) of the shown week.
function lessonsOf(days) {
  const lessons = {};
  days.forEach((tables, i) => {
    const day = (lessons[sheets[i]] = {});
    for (const table of tables || []) {
      const periods = (day[table.Group] = {});
      table.Table.forEach((row, period) => {
        const subjects = [...new Set(row.Subject.filter(Boolean))].sort();
        if (subjects.length) periods[String(period)] = subjects;
      });
    }
  });
  return lessons;
}

test('«Скачать книгу Excel» waits for a week and then gives exactly the week on screen, each time', async () => {
  const { page, problems } = await openPage(browser.context);
  await visit(page, '/schedule/');
  await page.evaluate(() => localStorage.removeItem('timetable.week'));
  await visit(page, '/schedule/');
  const download = page.getByRole('button', { name: 'Скачать книгу Excel' });
  assert.equal(await download.isDisabled(), true);
  await generate(page);
  assert.equal(await download.isDisabled(), false);
  const shown = lessonsOf(await page.evaluate(() => JSON.parse(localStorage.getItem('timetable.week')).days));
  const dir = mkdtempSync(join(tmpdir(), 'timetable-book-'));
  try {
    for (const name of ['first.xlsx', 'second.xlsx']) {
      const [file] = await Promise.all([page.waitForEvent('download'), download.click()]);
      await file.saveAs(join(dir, name));
      const text = execFileSync('/usr/bin/python3', [join(import.meta.dirname, 'workbook_lessons.py'), join(dir, name)], { encoding: 'utf8' });
      assert.deepEqual(JSON.parse(text), shown, name);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the unplaced list groups alike lines, names the cause, keeps practice apart and links each line', async () => {
  const { page, problems } = await openPage(browser.context);
  await visit(page, '/schedule/');
  const days = [[], [], [], [], [], [], null];
  const line = { Group: 'ИС-21', Subject: 'История', Teacher: 'Иванов И.И.', Needed: 2, Placed: 0,
    Reason: 'the teacher has no room', Blocker: 'teacher Иванов И.И. has no room of their own', BlockerKind: 'teacher',
    BlockerName: 'Иванов И.И.', BlockerId: 7 };
  const week = { Seed: 1, Days: days, Completed: null, TeacherIds: { 'Иванов И.И.': 7, 'Петров П.П.': 8 }, GroupIds: { 'ИС-21': 4 },
    Unplaced: [{ ...line, Half: 'A' }, { ...line, Half: 'B' },
      { Group: 'ИС-21', Subject: 'Практика', Teacher: 'Петров П.П.', Half: '', Needed: 2, Placed: 0,
        Reason: 'outside the weekly timetable', Blocker: '', BlockerKind: '', BlockerName: '', BlockerId: 0 }] };
  // A week with one lesson, so that it is not taken for an empty college.
  days[0] = [{ Day: 1, Group: 'ИС-21', Table: Array.from({ length: 11 }, (_, p) => ({
    Subject: p === 0 ? ['Математика', 'Математика'] : ['', ''], Teacher: p === 0 ? ['Петров П.П.', 'Петров П.П.'] : ['', ''],
    Cabinet: p === 0 ? ['101', '101'] : ['', ''] })) }];
  await page.route(/\/api\/schedule\/week\/jobs\//, (route) => route.fulfill(route.request().method() === 'POST'
    ? { status: 202, json: { Job: '0123456789abcdef', Seed: 1 } } : { json: { State: 'done', Week: week } }));
  await generate(page);
  const rows = page.locator('#unplaced .unplaced-lessons tbody tr');
  assert.equal(await rows.count(), 1);
  const row = rows.first();
  assert.match(await row.innerText(), /ИС-21 \(подгр\. А и Б\)[\s\S]*История[\s\S]*4 \(нужно 2 в неделю каждой подгруппе\)[\s\S]*у преподавателя нет своей аудитории/);
  const hrefs = await row.locator('.line-links a').evaluateAll((links) => links.map((a) => a.getAttribute('href')));
  assert.deepEqual(hrefs, [`/load/?filter=${encodeURIComponent('ИС-21')}`, '/timetable/?kind=teacher&id=7', '/timetable/?kind=group&id=4']);
  const outside = page.locator('#unplaced .outside-lessons tbody tr');
  assert.equal(await outside.count(), 1);
  assert.match(await outside.innerText(), /Практика[\s\S]*вне сетки \(2\)/);
  assert.doesNotMatch(await outside.innerText(), /0 из 2/);
  const colour = await outside.locator('td').first().evaluate((td) => getComputedStyle(td).color);
  const error = await rows.locator('td').first().evaluate((td) => getComputedStyle(td).color);
  assert.notEqual(colour, error);

  // The load page opens filtered to the line's group.
  await visit(page, hrefs[0]);
  assert.equal(await page.locator('input[type="search"]').first().inputValue(), 'ИС-21');
  assert.deepEqual(problems, []);
  await page.close();
});

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => { server.listen(0, '127.0.0.1', resolve); });
  const { port } = server.address();
  await new Promise((resolve) => { server.close(resolve); });
  return port;
}

// A second server over the same database, in a working directory of its
// own with `settings`.
async function startServer(settings) {
  const dir = mkdtempSync(join(tmpdir(), 'timetable-shape-'));
  for (const sub of ['log', 'input', 'output']) mkdirSync(join(dir, sub));
  const root = process.env.TIMETABLE_PAGES_ROOT;
  symlinkSync(join(root, 'html'), join(dir, 'html'));
  symlinkSync(join(root, 'static'), join(dir, 'static'));
  writeFileSync(join(dir, 'settings.json'), JSON.stringify(settings));
  writeFileSync(join(dir, 'tokens.json'), '[]\n');
  writeFileSync(join(dir, 'models.txt'), 'sample models\n');
  const port = await freePort();
  const child = spawn(process.env.TIMETABLE_SERVER_BINARY, [], {
    cwd: dir,
    env: { ...process.env, TIMETABLE_LISTEN: `127.0.0.1:${port}`, TIMETABLE_DATABASE: process.env.TIMETABLE_DATABASE_SOURCE },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (data) => { output += data; });
  child.stderr.on('data', (data) => { output += data; });
  const exited = new Promise((resolve) => { child.on('exit', resolve); });
  const url = `http://127.0.0.1:${port}`;
  const stop = async () => {
    child.kill('SIGTERM');
    await exited;
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) break;
    try {
      await fetch(`${url}/api/schedule/shape`);
      return { url, stop };
    } catch {
      await new Promise((resolve) => { setTimeout(resolve, 100); });
    }
  }
  await stop();
  throw new Error(`the second server did not start:\n${output}`);
}

test('a college of five days of six periods sees exactly those, counted from 1', async () => {
  const periods = [0, 1, 2, 3, 4, 5];
  const server = await startServer({ week_shape: { days: { monday: periods, tuesday: periods, wednesday: periods,
    thursday: periods, friday: periods }, daily_limit: 3 } });
  const { page, problems } = await openPage(browser.context);
  try {
    const shape = await (await fetch(`${server.url}/api/schedule/shape`)).json();
    assert.deepEqual(shape.Days.map((d) => d.Periods.length), [6, 6, 6, 6, 6, 0]);
    await page.goto(`${server.url}/schedule/`);
    await page.waitForLoadState('networkidle');
    await generate(page);
    await page.locator('#schedule-status.ok').waitFor();
    const group = page.locator('#week .group-week').first();
    assert.deepEqual(await group.locator('.day-grid caption').allInnerTexts(),
      ['Понедельник', 'Вторник', 'Среда', 'Четверг', 'Пятница']);
    for (const grid of await group.locator('.day-grid').all()) {
      assert.deepEqual(await grid.locator('tbody th .period').allInnerTexts(), ['1', '2', '3', '4', '5', '6']);
    }
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await server.stop();
  }
});
