// What the editor of a group's approved week says while a lesson is
// picked: every cell answers at once, yellow only where the move brings a
// warning of its own, the reason of a refusal in the window, the keyboard
// kept on the lesson; without a key the editors are read-only; and the
// grid keeps to the week's shape. Publishes even weeks of ИСП-24-1 alone
// from a week generated on the sample and removes them at the end.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, test } from 'node:test';
import { accessKey, api, base, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const group = { ID: 2, name: 'ИСП-24-1' };
const editorOf = `/timetable/?kind=group&id=${group.ID}&parity=even`;
const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const lessonsOf = async () => (await api(`/api/timetable/group/${group.ID}?parity=even`)).body;
const versionOf = async () => (await lessonsOf()).reduce((v, l) => Math.max(v, l.Version), 0);

async function authed(route, method, body) {
  return api(route, { method, headers: { Authorization: `Bearer ${accessKey}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body) });
}

before(async () => {
  for (let seed = 1; seed <= 40; seed++) {
    const week = (await api(`/api/schedule/week?seed=${seed}`)).body;
    const days = week.Days.map((tables) => (tables ? tables.filter((t) => t.Group === group.name) : tables));
    const published = await authed('/api/schedule/publish', 'POST', { Days: days, Parity: 'even' });
    if (published.status === 200 && (await lessonsOf()).length >= 4) return;
  }
  throw new Error('no week of ИСП-24-1 could be published');
});

after(async () => {
  for (const lesson of await lessonsOf()) {
    await authed(`/api/timetable/lesson/${lesson.ID}?version=${await versionOf()}`, 'DELETE');
  }
});

// Picks `lesson` by the keyboard and waits until every cell has answered.
async function pickAndSurvey(page, lesson) {
  await page.locator(`.slot[data-id="${lesson.ID}"]`).focus();
  await page.keyboard.press('Enter');
  await page.locator('.edit-tools .status', { hasText: 'Выбрано' }).waitFor();
  await page.waitForFunction(() => document.querySelector('.week-grid td.target')
    && !document.querySelector('.week-grid[aria-busy]'));
}

const count = (page, selector) => page.locator(selector).count();

test('a picked lesson: every cell answers, a warning is a sign with its count, the refusal\'s reason in view, the keyboard stays on the moved lesson', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await page.evaluate((key) => localStorage.removeItem(key), `timetable.undo.${group.ID}/even`);
  const lessons = await lessonsOf();
  await visit(page, editorOf);

  // Every lesson of the group: every cell answers; none is filled yellow,
  // a cell whose move brings warnings carries a sign with their count.
  const signed = [];
  let refusedSeen = null;
  for (const lesson of lessons) {
    await pickAndSurvey(page, lesson);
    const targets = await count(page, '.week-grid td.target');
    const answered = await count(page, '.week-grid td.target:is(.target-ok, .target-warn, .target-refused)');
    assert.equal(answered, targets - 1, 'every cell but its own place answered');
    const cells = await page.locator('.week-grid td.target').evaluateAll((all) => all.map((c) => ({
      background: getComputedStyle(c).backgroundColor, warnings: c.dataset.warnings || '',
      sign: getComputedStyle(c, '::after').content, warned: c.classList.contains('target-warn') })));
    assert.deepEqual(cells.filter((c) => c.background === 'rgb(255, 245, 214)'), [], 'no cell filled yellow');
    for (const c of cells.filter((x) => x.warned)) {
      assert.match(c.warnings, /^[1-9]\d*$/);
      assert.equal(c.sign, `"⚠ ${c.warnings}"`);
    }
    signed.push(cells.filter((c) => c.warned).length);
    if (!refusedSeen && await count(page, '.week-grid td.target-refused') > 0) refusedSeen = lesson;
    await page.keyboard.press('Escape');
  }
  console.log(`cells with a sign per picked lesson: ${signed.join(', ')}`);

  // A lesson whose leaving leaves a free period behind: that warning comes
  // with every cell alike, so it is said once and marks none; a day
  // without lessons of the group then takes the lesson plainly.
  let leaving = null;
  for (const lesson of lessons) {
    const away = await authed(`/api/timetable/lesson/${lesson.ID}?version=${lesson.Version}&check=1`, 'DELETE');
    if (away.status === 200 && away.body.Warnings.length > 0) {
      leaving = lesson;
      break;
    }
  }
  const emptyDay = weekdays.find((day) => !lessons.some((l) => l.Weekday === day));
  if (leaving && emptyDay) {
    await pickAndSurvey(page, leaving);
    await page.locator('.edit-tools .status', { hasText: 'С прежнего места при любом переносе' }).waitFor();
    const there = page.locator(`.week-grid td.target[data-weekday="${emptyDay}"]`);
    assert.ok(await there.count() > 0);
    assert.equal(await page.locator(`.week-grid td.target[data-weekday="${emptyDay}"]:not(.target-ok)`).count(), 0);
    await page.keyboard.press('Escape');
  }

  // The reason of a refusal is shown inside the window, beside the grid.
  assert.ok(refusedSeen, 'some cell refuses some lesson of the group');
  await pickAndSurvey(page, refusedSeen);
  const refused = page.locator('.week-grid td.target-refused').first();
  await refused.hover();
  const reason = page.locator('.edit-tools .status.error', { hasText: 'нельзя' });
  await reason.waitFor();
  // Periods are told from 1, in the cell's name and in the server's reason.
  const said = await reason.innerText();
  assert.match(said, /^[А-Яа-я]+, \d+ пара: нельзя — .*\d+ пара/);
  assert.doesNotMatch(said, /занятие \d/);
  const box = await reason.boundingBox();
  const { height } = page.viewportSize();
  assert.ok(box && box.y >= 0 && box.y + box.height <= height, `the reason is drawn at y=${box?.y}`);
  await shoot(page, 'edit-feedback');
  // Every cell marked: still no critical or serious accessibility finding.
  await page.addScriptTag({ path: axePath });
  const findings = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  assert.deepEqual(findings.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id), []);
  await page.keyboard.press('Escape');

  // A keyboard move to a cell that may take the lesson; the keyboard stays on it.
  const lesson = lessons[0];
  await pickAndSurvey(page, lesson);
  const fine = await page.locator('.week-grid td.target-ok').evaluateAll((cells) => cells.map((c) => ({
    weekday: c.dataset.weekday, period: Number(c.dataset.period) })));
  assert.ok(fine.length > 0, 'a cell that takes the lesson without a word');
  const target = fine[0];
  const dx = weekdays.indexOf(target.weekday) - weekdays.indexOf(lesson.Weekday);
  for (let i = 0; i < Math.abs(dx); i++) await page.keyboard.press(dx > 0 ? 'ArrowRight' : 'ArrowLeft');
  // Up and down within the column's cells: a closed period is passed over
  // by the arrows only where the grid has no cell.
  for (let guard = 0; guard < 12; guard++) {
    const at = await page.evaluate(() => Number(document.activeElement.dataset.period));
    if (at === target.period) break;
    await page.keyboard.press(at < target.period ? 'ArrowDown' : 'ArrowUp');
  }
  assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.weekday, Number(document.activeElement.dataset.period)]),
    [target.weekday, target.period]);
  await page.keyboard.press('Enter');
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.dataset?.id), String(lesson.ID));
  const moved = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([moved.Weekday, moved.Period], [target.weekday, target.period]);

  await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
  await page.locator('.edit-tools .status.ok', { hasText: 'Правка отменена' }).waitFor();
  const back = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([back.Weekday, back.Period], [lesson.Weekday, lesson.Period]);
  assert.deepEqual(problems.filter((p) => !p.includes('status of 409')), []);
  await page.close();
});

test('without a valid key the editors are read-only, and a write refused for want of one links to «Вход»', async () => {
  const { page } = await openPage(browser.context);
  await page.goto(`${base}/auth/`);
  await page.evaluate(() => localStorage.removeItem('timetable.token'));
  // No key: the approved week shows, nothing can be picked or edited.
  await visit(page, editorOf);
  await page.locator('.week-grid .slot').first().waitFor();
  const note = page.locator('#timetable .read-only');
  await note.waitFor();
  assert.match(await note.innerText(), /Только просмотр: войдите, чтобы править/);
  assert.equal(await note.getByRole('link', { name: '«Вход»' }).getAttribute('href'), '/auth/');
  assert.equal(await count(page, '.week-grid .slot.editable'), 0);
  assert.equal(await count(page, 'form.edit-form'), 0);
  assert.equal(await count(page, '.week-grid .slot[tabindex]'), 0);
  await page.locator('.week-grid .slot').first().click();
  assert.equal(await count(page, '.week-grid td.target'), 0, 'a click picks nothing');

  // The teacher card's unavailable periods: shown, not changeable.
  await visit(page, '/teachercard/?id=3');
  await page.locator('.unavailable-grid').waitFor();
  const cardNote = page.locator('.unavailable .read-only');
  await cardNote.waitFor();
  assert.equal(await cardNote.getByRole('link', { name: '«Вход»' }).getAttribute('href'), '/auth/');
  assert.equal(await count(page, '.unavailable-grid input:not([disabled])'), 0);
  assert.equal(await count(page, '.unavailable-grid button:not([disabled])'), 0);
  assert.equal(await page.getByRole('button', { name: 'Сохранить недоступность' }).count(), 0);

  // A key the server once took and no longer does: the page thinks it may
  // write, the write is refused, and the refusal links to «Вход».
  await page.evaluate(() => localStorage.setItem('timetable.token', 'a-key-since-withdrawn'));
  await page.route('**/api/access', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ Protected: true, Valid: true }) }));
  await visit(page, '/teachercard/?id=3');
  await page.locator('.unavailable-grid input[data-weekday="monday"][data-period="0"]').check();
  await page.getByRole('button', { name: 'Сохранить недоступность' }).click();
  const refusal = page.locator('.unavailable .status.error');
  await refusal.waitFor();
  assert.equal(await refusal.getByRole('link', { name: '«Вход»' }).getAttribute('href'), '/auth/');
  assert.deepEqual((await api('/api/unavailability/teacher/3')).body, []);

  await visit(page, editorOf);
  const slot = page.locator('.week-grid .slot.editable').first();
  await slot.focus();
  await page.keyboard.press('Enter');
  const denied = page.locator('.edit-tools .status.error');
  await denied.waitFor();
  assert.equal(await denied.getByRole('link', { name: '«Вход»' }).getAttribute('href'), '/auth/');
  await page.close();
});

test('the grid and the editor\'s targets keep to the week\'s shape, periods numbered from 1', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lessons = await lessonsOf();
  // The days and periods of the sample's lessons, and one more period on
  // Monday; Saturday closed unless a lesson stands there.
  const days = weekdays.map((weekday) => ({ Weekday: weekday, Periods: [...new Set(lessons
    .filter((l) => l.Weekday === weekday).map((l) => l.Period).concat(weekday === 'monday' ? [0, 1, 2] : []))].sort((a, b) => a - b) }));
  await page.route('**/api/schedule/shape', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ Days: days, DailyLimit: 3, Bells: 10, Setting: true }) }));
  await visit(page, editorOf);
  await page.locator('.week-grid .slot').first().waitFor();

  const shown = days.filter((d) => d.Periods.length > 0);
  const headings = await page.locator('.week-grid thead th').allInnerTexts();
  const names = { monday: 'Понедельник', tuesday: 'Вторник', wednesday: 'Среда', thursday: 'Четверг', friday: 'Пятница',
    saturday: 'Суббота' };
  assert.deepEqual(headings, ['Пара', ...shown.map((d) => names[d.Weekday])]);
  const periods = [...new Set(shown.flatMap((d) => d.Periods))].sort((a, b) => a - b);
  const rows = await page.locator('.week-grid tbody th .period').allInnerTexts();
  assert.deepEqual(rows, periods.map((p) => String(p + 1)));
  // A period a day does not hold is marked closed and is no target.
  const closedCells = shown.reduce((n, d) => n + periods.filter((p) => !d.Periods.includes(p)).length, 0);
  assert.equal(await count(page, '.week-grid td.closed'), closedCells);

  await pickAndSurvey(page, lessons[0]);
  const targets = await page.locator('.week-grid td.target').evaluateAll((cells) => cells.map((c) =>
    `${c.dataset.weekday}/${c.dataset.period}`));
  assert.deepEqual(new Set(targets), new Set(shown.flatMap((d) => d.Periods.map((p) => `${d.Weekday}/${p}`))));
  assert.equal(await count(page, '.week-grid td.closed.target'), 0);
  await page.keyboard.press('Escape');

  // The form offers the same days and periods, by their staff numbers.
  await page.locator('details.edit-details summary').click();
  const form = page.locator('form.edit-form');
  assert.deepEqual(await form.getByLabel('День').locator('option').evaluateAll((o) => o.map((x) => x.value)),
    shown.map((d) => d.Weekday));
  assert.deepEqual(await form.getByLabel('Занятие №').locator('option').allInnerTexts(), periods.map((p) => `${p + 1} пара`));
  await shoot(page, 'timetable-shape');
  // A cell another group's lesson holds is refused with a 409: expected.
  assert.deepEqual(problems.filter((p) => !p.includes('status of 409')), []);
  await page.close();
});
