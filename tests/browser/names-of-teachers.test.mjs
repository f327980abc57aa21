// Teachers as staff write them: the pages name a teacher they know by id
// «Фамилия И.О.» from the teacher's record, while the server's answers keep
// the short name the generator and the exports use.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('a teacher record gives the surname and the initials', async () => {
  const { page, problems } = await openPage(browser.context);
  await visit(page, '/');
  const cases = [
    { teacher: { Surname: 'Смирнова', Name: 'Анна', Patronymic: 'Сергеевна' }, shows: 'Смирнова А.С.' },
    { teacher: { Surname: 'Иванова-Петрова', Name: 'мария', Patronymic: '' }, shows: 'Иванова-Петрова М.' },
    { teacher: { Surname: ' Кузнецов ', Name: ' Игорь', Patronymic: ' Павлович ' }, shows: 'Кузнецов И.П.' },
    { teacher: { Surname: 'Попова', Name: '', Patronymic: '' }, shows: 'Попова' },
  ];
  const shown = await page.evaluate(async (teachers) => {
    const { staffName } = await import('/static/js/dom.js');
    return teachers.map(staffName);
  }, cases.map((c) => c.teacher));
  assert.deepEqual(shown, cases.map((c) => c.shows));
  assert.deepEqual(problems, []);
  await page.close();
});

const staff = (t) => `${t.Surname} ${t.Name[0]}.${t.Patronymic[0]}.`;

test('the approved views and the generated week name the sample\'s teachers «Фамилия И.О.»', async () => {
  const { page, problems } = await openPage(browser.context);
  const teachers = new Map((await api('/api/teacher/')).body.map((t) => [t.ID, t]));
  const group = (await api('/api/group/')).body.find((g) => g.Groupnumber === 'ИСП-23-1');
  const lessons = (await api(`/api/timetable/group/${group.ID}?parity=odd`)).body;
  assert.ok(lessons.length > 0);
  await visit(page, `/timetable/?kind=group&id=${group.ID}&parity=odd`);
  for (const lesson of lessons) {
    const text = await page.locator(`.slot[data-id="${lesson.ID}"]`).innerText();
    assert.ok(text.includes(staff(teachers.get(lesson.IDTeacher))), `${lesson.ID}: ${text}`);
    assert.ok(!text.includes(lesson.Teacher), `${lesson.ID} keeps the server's name: ${text}`);
  }
  // The server's answer still gives its own short name («Анна С.С.»).
  assert.equal((await api('/api/teachershortname/1')).body, 'Анна С.С.');

  // The week page: the week's teachers by the names the generator gave,
  // shown as staff write them.
  const week = (await api('/api/schedule/week?seed=3')).body;
  await page.evaluate((saved) => localStorage.setItem('timetable.week', JSON.stringify(saved)), {
    generated: new Date().toISOString(), days: week.Days, seed: week.Seed, unplaced: week.Unplaced || [],
    teacherIds: week.TeacherIds, groupIds: week.GroupIds });
  await visit(page, '/schedule/');
  await page.locator('#week .group-week').first().waitFor();
  const names = await page.locator('#week .lesson .teacher').allInnerTexts();
  assert.ok(names.length > 0);
  const wanted = new Set([...teachers.values()].map(staff));
  for (const name of names) assert.ok(wanted.has(name), `the week shows «${name}»`);
  assert.deepEqual(problems, []);
  await page.close();
});
