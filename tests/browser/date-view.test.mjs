// The timetable page's date picker: each kind of change is marked with
// what it replaces and why, a cancelled lesson struck through, and the
// week comes back without a date. The date's lessons are served in place
// of the stored ones.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const date = '2031-09-02';
const lesson = (fields) => ({ Weekday: 'tuesday', Timestart: '08:30', Timeend: '09:15', Half: '', Parity: 'odd', IDGroup: 2,
  Group: 'ИСП-24-1', IDSubject: 1, Subject: 'ОАиП', IDTeacher: 2, Teacher: 'Игорь К.П.', IDClassroom: 3, Room: '306',
  Version: 1, Date: date, Change: null, ...fields });

const cases = [
  { lesson: lesson({ ID: 1, Period: 0 }), shows: /^$/, struck: false },
  { lesson: lesson({ ID: 2, Period: 1, IDTeacher: 1, Teacher: 'Анна С.С.', Change: { ID: 7, Kind: 'substitute',
    Replaces: { Teacher: 'Игорь К.П.', Room: '306', Period: 1 }, Why: 'больничный' } }),
  // The substitute, known by id, as staff write the name; what it replaces
  // comes without an id and keeps the server's name.
  shows: /^Замена: Смирнова А\.С\. вместо Игорь К\.П\.\s*Причина: больничный$/, struck: false },
  { lesson: lesson({ ID: 3, Period: 2, Room: '101', Change: { ID: 8, Kind: 'room',
    Replaces: { Teacher: 'Игорь К.П.', Room: '306', Period: 2 }, Why: '' } }), shows: /^Аудитория 101 вместо 306$/, struck: false },
  { lesson: lesson({ ID: 4, Period: 4, Change: { ID: 9, Kind: 'move',
    Replaces: { Teacher: 'Игорь К.П.', Room: '306', Period: 3 }, Why: 'перенос' } }),
  shows: /^Перенесено на 4-ю пару с 3-й\s*Причина: перенос$/, struck: false },
  { lesson: lesson({ ID: 5, Period: 5, Change: { ID: 10, Kind: 'cancel',
    Replaces: { Teacher: 'Игорь К.П.', Room: '306', Period: 5 }, Why: 'больничный' } }),
  shows: /^Занятие отменено\s*Причина: больничный$/, struck: true },
];

test('a date shows its lessons with each change marked, a cancelled one struck through', async () => {
  const { page, problems } = await openPage(browser.context);
  await page.route(`**/api/timetable/group/2?date=${date}`, (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(cases.map((c) => c.lesson)) }));
  await visit(page, `/timetable/?kind=group&id=2&date=${date}`);
  await page.locator('table.dated-day').waitFor();
  assert.match(await page.locator('#timetable h2').innerText(), /ИСП-24-1 — вторник, 2 сентября 2031/);
  assert.equal(await page.locator('#parity').isDisabled(), true, 'the date says the parity');
  for (const c of cases) {
    const row = page.locator(`table.dated-day tr[data-id="${c.lesson.ID}"]`);
    assert.match((await row.locator('td.change').innerText()).trim(), c.shows, `lesson ${c.lesson.ID}`);
    assert.equal(await row.locator('s').count() > 0, c.struck, `lesson ${c.lesson.ID} struck through`);
    assert.equal((await row.getAttribute('class') || '').includes('changed'), Boolean(c.lesson.Change));
  }
  assert.match(await page.locator('#timetable').innerText(), /Занятий: 5; изменено: 4\./);

  // Without the date, the week as ever, and the address forgets the date.
  await page.getByRole('button', { name: 'Вся неделя' }).click();
  await page.waitForFunction(() => !new URLSearchParams(location.search).has('date'));
  await page.waitForFunction(() => !document.querySelector('table.dated-day'));
  assert.equal(await page.locator('#parity').isDisabled(), false);
  assert.deepEqual(problems, []);
  await page.close();
});
