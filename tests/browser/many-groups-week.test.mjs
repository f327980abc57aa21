// A college of many groups on the week page: «все группы» shows ten group
// weeks a screen with «Назад» and «Далее», and printing keeps every group.
// The week is put in the browser's storage as the page keeps a generated one.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const groupName = (g) => `ГР-${String(g).padStart(2, '0')}`;

// Sixty groups, each with a lesson every period of every weekday.
function bigWeek(groups) {
  const row = { Subject: ['Математика', 'Математика'], Teacher: ['Иванов И.И.', 'Иванов И.И.'], Cabinet: ['101', '101'] };
  const day = Array.from({ length: groups }, (_, i) => ({ Group: groupName(i + 1), Table: Array(6).fill(row) }));
  return [day, day, day, day, day, day, null];
}

test('«все группы» on the week page shows ten groups a screen and prints them all', async () => {
  const { page, problems } = await openPage(browser.context);
  await page.setViewportSize({ width: 1366, height: 900 });
  await visit(page, '/schedule/');
  await page.evaluate((days) => localStorage.setItem('timetable.week',
    JSON.stringify({ generated: new Date().toISOString(), days, seed: 1, unplaced: [] })), bigWeek(60));
  await visit(page, '/schedule/');
  await page.locator('#group-select').selectOption({ label: 'все группы' });
  const pager = page.getByRole('navigation', { name: 'Группы по страницам' });
  const visibleGroups = () => page.locator('#week .group-week').evaluateAll((all) =>
    all.filter((week) => week.offsetParent !== null).map((week) => week.querySelector('h3').firstChild.textContent));
  const names = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `Группа ${groupName(from + i)}`);
  const turns = [
    { press: null, groups: names(1, 10), says: 'Группы 1–10 из 60' },
    { press: 'Далее', groups: names(11, 20), says: 'Группы 11–20 из 60' },
    { press: 'Назад', groups: names(1, 10), says: 'Группы 1–10 из 60' },
  ];
  for (const turn of turns) {
    if (turn.press) await pager.getByRole('button', { name: turn.press }).click();
    assert.deepEqual(await visibleGroups(), turn.groups, turn.says);
    assert.match(await pager.innerText(), new RegExp(turn.says));
  }
  for (let i = 0; i < 5; i++) await pager.getByRole('button', { name: 'Далее' }).click();
  assert.deepEqual(await visibleGroups(), names(51, 60));
  assert.equal(await pager.getByRole('button', { name: 'Далее' }).isDisabled(), true);
  // A screen of ten groups is a page to scroll, not a hundred thousand pixels.
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(height < 20000, `page height ${height}`);
  await page.emulateMedia({ media: 'print' });
  assert.deepEqual(await visibleGroups(), names(1, 60));
  await page.emulateMedia({ media: 'screen' });
  // One group chosen: no pager, that group only.
  await page.locator('#group-select').selectOption(groupName(42));
  assert.deepEqual(await visibleGroups(), names(42, 42));
  assert.equal(await pager.count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});
