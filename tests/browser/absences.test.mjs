// A planner's day in a real browser: a teacher reported ill on a date,
// the lessons she had that day listed at once, a proposal chosen for each,
// the day's sheet listing the changes, and the group's timetable for that
// date showing what changed; a second planner choosing for a lesson taken
// meanwhile is told to look again. Runs first of the files (pages.test.mjs
// stops the database) and removes what it made, so that the sample stays
// as the other tests expect it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function authed(route, method, body) {
  const init = { method, headers: { Authorization: `Bearer ${accessKey}` } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return api(route, init);
}

const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
// The odd weeks of ИСП-24-1 (the sample's, or published for the test). The term starts on Monday 1 September 2031 with an odd week, so the
// dates of that week meet them.
const group = { ID: 2, name: 'ИСП-24-1' };
const term = { Name: 'Семестр замен 2031', FirstDay: '2031-09-01', LastDay: '2031-12-28', FirstWeek: 'odd', IDSemester: 0, DaysOff: [] };
const dates = weekdays.map((_, i) => `2031-09-0${i + 1}`);
let termId = 0;
let absenceIds = [];
let publishedHere = false;

const lessonsOf = async () => (await api(`/api/timetable/group/${group.ID}?parity=odd`)).body;

before(async () => {
  const added = await authed('/api/terms/', 'POST', term);
  assert.equal(added.status, 201, JSON.stringify(added.body));
  termId = added.body.ID;
  // The sample's approved odd week of ИСП-24-1 when it has one (kept after
  // the test); else a week the database gives, passing over a seed whose
  // week meets a stored lesson of another group (removed after the test).
  if ((await lessonsOf()).some((l) => l.IDTeacher)) return;
  publishedHere = true;
  for (let seed = 1; seed <= 40; seed++) {
    const week = (await api(`/api/schedule/week?seed=${seed}`)).body;
    const days = week.Days.map((tables) => (tables ? tables.filter((t) => t.Group === group.name) : tables));
    const published = await authed('/api/schedule/publish', 'POST', { Days: days, Parity: 'odd' });
    if (published.status === 200 && (await lessonsOf()).some((l) => l.IDTeacher)) return;
  }
  throw new Error('no week of ИСП-24-1 could be published');
});

after(async () => {
  for (const date of dates) {
    const day = (await api(`/api/timetable/changes?date=${date}`)).body;
    let version = day?.Version ?? 0;
    for (const change of day?.Changes || []) {
      const removed = await authed(`/api/timetable/changes/${change.ID}?version=${version}`, 'DELETE');
      version = removed.body?.Version ?? version;
    }
  }
  for (const id of absenceIds) await authed(`/api/absences/${id}`, 'DELETE');
  if (termId) await authed(`/api/terms/${termId}`, 'DELETE');
  for (const lesson of publishedHere ? await lessonsOf() : []) {
    const version = (await lessonsOf()).reduce((v, l) => Math.max(v, l.Version), 0);
    await authed(`/api/timetable/lesson/${lesson.ID}?version=${version}`, 'DELETE');
  }
});

// The group's first lesson with a teacher, and its date in the term's
// first (odd) week.
async function lessonAndDate() {
  const lesson = (await lessonsOf()).find((l) => l.IDTeacher);
  return { lesson, date: dates[weekdays.indexOf(lesson.Weekday)] };
}

test('an absence lists its lessons, substitutes are chosen and the group sees its day change', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const { lesson, date } = await lessonAndDate();
  const taught = (await api(`/api/timetable/teacher/${lesson.IDTeacher}?date=${date}`)).body;

  await visit(page, `/changes/?date=${date}`);
  await page.getByLabel('Преподаватель', { exact: true }).selectOption(String(lesson.IDTeacher));
  await page.getByLabel('С', { exact: true }).fill(date);
  await page.getByLabel('По', { exact: true }).fill(date);
  await page.getByLabel('Причина').fill('больничный');
  await page.getByRole('button', { name: 'Внести отсутствие' }).click();
  await page.locator('#absence-answer.ok').waitFor();
  assert.match(await page.locator('#absence-answer').innerText(), new RegExp(`Затронуто занятий: ${taught.length}\\b`));
  absenceIds = (await api(`/api/absences/?from=${date}&to=${date}`)).body.map((a) => a.ID);
  await page.locator('#touched form.choice').first().waitFor();
  assert.equal(await page.locator('#touched > li').count(), taught.length);
  // The proposals come as the server orders them: substitutes first, with why.
  const first = await page.locator('#touched form.choice').first().locator('label').first().innerText();
  assert.match(first, /Заменить: .+ — (ведёт этот предмет|ведёт эту группу|свободен)|Перенести|Другая аудитория|Отменить занятие/);
  await shoot(page, 'changes', { fullPage: true });

  // The first proposal for every lesson, one after the other.
  for (let left = taught.length; left > 0; left--) {
    await page.locator('#touched form.choice').first().getByRole('button', { name: 'Сохранить выбор' }).click();
    await page.waitForFunction((n) => document.querySelectorAll('#touched form.choice').length === n - 1
      && !document.querySelector('#touched-status.loading:not([hidden])'), left);
  }
  assert.equal(await page.locator('#touched > li.done').count(), taught.length);
  await page.locator('table.day-changes tbody tr').first().waitFor();
  const sheet = await page.locator('table.day-changes').innerText();
  assert.match(sheet, new RegExp(group.name));
  assert.match(sheet, /больничный/);
  await shoot(page, 'changes-done', { fullPage: true });

  // The group's timetable of that date shows the change; the weekly
  // pattern is as it was.
  await visit(page, `/timetable/?kind=group&id=${group.ID}&date=${date}`);
  const row = page.locator(`table.dated-day tr[data-id="${lesson.ID}"]`);
  await row.waitFor();
  assert.match(await row.getAttribute('class'), /changed/);
  assert.match(await row.locator('.change').innerText(), /(Замена: .+ вместо|Перенесено|Аудитория .+ вместо|отменено)[\s\S]*Причина: больничный/);
  await shoot(page, 'timetable-date', { fullPage: true });
  const pattern = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.equal(pattern.IDTeacher, lesson.IDTeacher);
  // Without a date, the week as before.
  await page.getByRole('button', { name: 'Вся неделя' }).click();
  await page.locator('.week-grid').waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test('a second planner choosing for a lesson taken meanwhile is told to look again', async () => {
  const { lesson, date } = await lessonAndDate();
  const pages = [await openPage(browser.context), await openPage(browser.context)];
  await useAccessKey(pages[0].page);
  // The lesson's change of the test before, if any, is removed first.
  const day = (await api(`/api/timetable/changes?date=${date}`)).body;
  for (const change of day.Changes.filter((c) => c.IDSlot === lesson.ID)) {
    await authed(`/api/timetable/changes/${change.ID}?version=${(await api(`/api/timetable/changes?date=${date}`)).body.Version}`, 'DELETE');
  }
  const absence = (await authed('/api/absences/', 'POST',
    { IDTeacher: lesson.IDTeacher, IDClassroom: 0, From: date, To: date, Note: 'на курсах' })).body;
  absenceIds.push(absence.ID);
  for (const { page } of pages) {
    await visit(page, `/changes/?date=${date}`);
    await page.locator(`.absences li[data-id="${absence.ID}"]`).getByRole('button', { name: 'Занятия и варианты' }).click();
    await page.locator(`#touched li[data-id="${lesson.ID}"] form.choice`).waitFor();
  }
  const save = ({ page }) => page.locator(`#touched li[data-id="${lesson.ID}"] form.choice`)
    .getByRole('button', { name: 'Сохранить выбор' }).click();
  await save(pages[0]);
  await pages[0].page.locator(`#touched li.done[data-id="${lesson.ID}"]`).waitFor();
  await save(pages[1]);
  const told = pages[1].page.locator('#changes-status.warn');
  await told.waitFor();
  assert.match(await told.innerText(), /изменил другой планировщик: день перечитан/);
  // Read again, the lesson shows the first planner's choice.
  await pages[1].page.locator(`#touched li.done[data-id="${lesson.ID}"]`).waitFor();
  assert.deepEqual(pages[0].problems, []);
  assert.deepEqual(pages[1].problems.filter((p) => !p.includes('status of 409')), []);
  for (const { page } of pages) await page.close();
});
