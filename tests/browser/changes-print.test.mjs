// The day's changes on paper: for a college of a hundred groups, every
// change of a heavy day (a change in each group, two in every tenth)
// prints on one A4 portrait sheet, grouped by group, each row whole. The
// day is served in place of the stored one.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage, shoot, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const date = '2027-03-02';
const kinds = ['substitute', 'room', 'move', 'cancel'];

// A hundred groups, the longest subject and teacher names of the sample:
// one change each, a second for every tenth group.
function heavyDay() {
  const changes = [];
  for (let g = 1; g <= 100; g++) {
    for (let k = 0; k < (g % 10 === 1 ? 2 : 1); k++) {
      const kind = kinds[(g + k) % kinds.length];
      const period = 1 + k * 2 + (g % 3);
      changes.push({
        ID: changes.length + 1, Date: date, Kind: kind, IDSlot: 1000 + changes.length,
        Lesson: { ID: 1000 + changes.length, Weekday: 'tuesday', Period: period, Half: g % 5 === 0 ? 'A' : '', Parity: 'odd',
          IDGroup: g, Group: `ИСП-${20 + (g % 6)}-${g}`, IDSubject: 1, Subject: 'Основы алгоритмизации и программирования',
          IDTeacher: 3, Teacher: 'Константинопольская А.В.', IDClassroom: 3, Room: '201', Date: date, Change: null },
        IDTeacher: kind === 'substitute' ? 4 : 0, Teacher: kind === 'substitute' ? 'Иванова-Петрова М.С.' : '',
        IDClassroom: kind === 'room' ? 5 : 0, Room: kind === 'room' ? '305 (компьютерный класс)' : '',
        Period: kind === 'move' ? period + 1 : 0, IDAbsence: 1, Note: '', Why: 'больничный',
      });
    }
  }
  return { Date: date, Parity: 'odd', Weekday: 'tuesday', Version: 7, Changes: changes };
}

test('a heavy day of a hundred groups prints its changes on one A4 sheet, grouped by group', async () => {
  const { page, problems } = await openPage(browser.context);
  const day = heavyDay();
  await page.route('**/api/timetable/changes?date=*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(day) }));
  // The page names teachers from their records: those of the lessons get the
  // long names.
  const long = { 3: { Surname: 'Константинопольская', Name: 'Александра', Patronymic: 'Владимировна' },
    4: { Surname: 'Иванова-Петрова', Name: 'Мария', Patronymic: 'Сергеевна' } };
  await page.route('**/api/teacher/', async (route) => {
    const teachers = await (await route.fetch()).json();
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(teachers.map((t) => ({ ...t, ...long[t.ID] }))) });
  });
  await visit(page, `/changes/?date=${date}&print=1`);
  await page.locator('table.day-changes tbody tr').first().waitFor();
  assert.equal(await page.locator('table.day-changes tbody').count(), 100, 'one block per group');
  assert.equal(await page.locator('table.day-changes tbody tr').count(), day.Changes.length);
  // Groups in name order, each named once, on its first row; within a
  // group, by period.
  const groups = await page.locator('table.day-changes td.group').allInnerTexts();
  assert.deepEqual(groups, [...new Set(day.Changes.map((c) => c.Lesson.Group))]
    .sort((a, b) => a.localeCompare(b, 'ru', { numeric: true })));
  const periods = await page.locator('table.day-changes tbody').nth(1).locator('tr')
    .evaluateAll((rows) => rows.map((row) => Number(row.querySelector('td:not(.group)').textContent)));
  assert.deepEqual(periods, [...periods].sort((a, b) => a - b));
  assert.match(await page.locator('#print-head').innerText(), /2 марта 2027/);
  assert.match(await page.locator('table.day-changes').innerText(), /Иванова-Петрова М\.С\. вместо Константинопольская А\.В\./);
  await page.emulateMedia({ media: 'print' });
  const rows = await page.locator('table.day-changes tbody tr').evaluateAll((all) =>
    all.filter((row) => [...row.cells].some((cell) => cell.scrollWidth > cell.clientWidth + 1)).length);
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: false })).toString('latin1');
  await shoot(page, 'changes-print', { fullPage: true });
  await page.emulateMedia({ media: 'screen' });
  assert.equal(rows, 0, 'rows cut off in print');
  assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'sheets printed');
  assert.match(pdf, /\/MediaBox\s*\[\s*0 0 59[45]\.\d+ 84[12]\.\d+/, 'A4 portrait');
  assert.deepEqual(problems, []);
  await page.close();
});
