// The sheets on the wall: a group's printed week shows the subject, the
// teacher and the room of every lesson, wrapped, none cut off; the day of
// the whole college prints a sheet per table of groups and says how many
// sheets it takes. The weeks are served in place of the stored ones.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const lesson = (fields) => ({ Timestart: '08:30', Timeend: '10:00', Parity: 'odd', IDGroup: 2, Group: 'ИСП-24-1',
  IDSubject: 1, Subject: 'Основы алгоритмизации и программирования', IDTeacher: 3,
  Teacher: 'Александра К.В. (Константинопольская)', IDClassroom: 3, Room: '201 (лекционная)', Version: 1, ...fields });

test('a printed group week shows subject, teacher and room of every lesson', async () => {
  const { page, problems } = await openPage(browser.context);
  const week = [];
  for (const weekday of weekdays) {
    for (let period = 0; period <= 5; period++) {
      for (const half of ['A', 'B']) week.push(lesson({ ID: week.length + 1, Weekday: weekday, Period: period, Half: half }));
    }
  }
  await page.route('**/api/timetable/group/2*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(week) }));
  // The lessons' teacher has a long surname: the page names a teacher from
  // the record.
  await page.route('**/api/teacher/', async (route) => {
    const teachers = await (await route.fetch()).json();
    const long = { Surname: 'Константинопольская', Name: 'Александра', Patronymic: 'Владиславовна' };
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(teachers.map((t) => (t.ID === 3 ? { ...t, ...long } : t))) });
  });
  await page.setViewportSize({ width: 1123, height: 794 });
  await visit(page, '/timetable/?kind=group&id=2');
  await page.locator('.week-grid').waitFor();
  await page.emulateMedia({ media: 'print' });
  const slots = await page.locator('.week-grid .slot').evaluateAll((all) => all.map((slot) => ({
    text: slot.innerText, cut: slot.scrollWidth > slot.clientWidth + 1 || getComputedStyle(slot).textOverflow === 'ellipsis',
  })));
  await page.emulateMedia({ media: 'screen' });
  assert.equal(slots.length, week.length);
  for (const slot of slots) {
    assert.equal(slot.cut, false, `cut off: ${slot.text}`);
    assert.match(slot.text, /Основы алгоритмизации[\s\S]*Константинопольская[\s\S]*ауд\. 201 \(лекционная\)/);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('the college\'s day prints a sheet per table of groups and says how many', async () => {
  const { page, problems } = await openPage(browser.context);
  const day = [];
  for (let g = 1; g <= 20; g++) {
    for (let period = 0; period <= 3; period++) {
      day.push(lesson({ ID: day.length + 1, Weekday: 'monday', Period: period, Half: '', IDGroup: g,
        Group: `ГР-${String(g).padStart(2, '0')}` }));
    }
  }
  await page.route('**/api/timetable/day/monday*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(day) }));
  await visit(page, '/timetable/?kind=day&id=monday');
  await page.locator('#timetable h2', { hasText: 'Понедельник' }).waitFor();
  const [, sheets] = (await page.locator('.sheets').innerText()).match(/листов A4 — (\d+)/);
  assert.equal(await page.locator('.week-grid.day tbody tr').count(), 20);
  await page.emulateMedia({ media: 'print' });
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: false })).toString('latin1');
  await page.emulateMedia({ media: 'screen' });
  assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, Number(sheets), 'the sheets it said');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the college\'s day shows ten groups a screen, «Далее» and «Назад» turn them, and print keeps every group', async () => {
  const { page, problems } = await openPage(browser.context);
  const day = [];
  for (let g = 1; g <= 23; g++) {
    day.push(lesson({ ID: g, Weekday: 'monday', Period: 0, Half: '', IDGroup: g, Group: `ГР-${String(g).padStart(2, '0')}` }));
  }
  await page.route('**/api/timetable/day/monday*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(day) }));
  await visit(page, '/timetable/?kind=day&id=monday');
  const pager = page.getByRole('navigation', { name: 'Группы по страницам' });
  const visibleGroups = () => page.locator('.week-grid.day tbody th').evaluateAll((all) =>
    all.filter((th) => th.offsetParent !== null).map((th) => th.innerText));
  const names = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `ГР-${String(from + i).padStart(2, '0')}`);
  const turns = [
    { press: null, groups: names(1, 10), says: 'Группы 1–10 из 23' },
    { press: 'Далее', groups: names(11, 20), says: 'Группы 11–20 из 23' },
    { press: 'Далее', groups: names(21, 23), says: 'Группы 21–23 из 23' },
    { press: 'Назад', groups: names(11, 20), says: 'Группы 11–20 из 23' },
  ];
  for (const turn of turns) {
    if (turn.press) await pager.getByRole('button', { name: turn.press }).click();
    assert.deepEqual(await visibleGroups(), turn.groups, turn.says);
    assert.match(await pager.innerText(), new RegExp(turn.says));
  }
  assert.equal(await pager.getByRole('button', { name: 'Назад' }).isDisabled(), false);
  await page.emulateMedia({ media: 'print' });
  assert.deepEqual(await visibleGroups(), names(1, 23));
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(problems, []);
  await page.close();
});
