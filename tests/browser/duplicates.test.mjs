// Records the timetable could not tell apart are refused through the
// pages, in Russian, with the field marked, and nothing is written: a
// second group of one number, a room of one name, a teacher of one full
// name (the page itself looks for that one), an identical load line, and
// names of spaces alone. Writes nothing, so the sample stays as the other
// tests expect it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const count = async (path) => (await api(path)).body.length;

// Each page, what its form is filled with, the field that must be marked
// and what the page must say.
const cases = [
  { route: '/group/', id: 'group', list: '/api/group/',
    fill: { 'Группа': 'ИСП-24-1', 'Студентов': '20' }, field: 'Groupnumber', says: /Группа с таким номером уже есть/ },
  { route: '/group/', id: 'group', list: '/api/group/',
    fill: { 'Группа': '   ' }, field: 'Groupnumber', says: /заполните поле «Группа» — одни пробелы не подходят/ },
  { route: '/classroom/', id: 'classroom', list: '/api/classroom/',
    fill: { 'Аудитория': ' 101 ' }, field: 'Name', says: /Аудитория с таким названием уже есть/ },
  { route: '/teacher/', id: 'teacher', list: '/api/teacher/',
    fill: { 'Фамилия': 'Смирнова', 'Имя': 'Анна', 'Отчество': 'Сергеевна' }, field: 'Surname',
    says: /Преподаватель с такими фамилией, именем и отчеством уже есть/ },
  { route: '/load/', id: 'load', list: '/api/teachingload/',
    select: { 'Группа': 'ИСП-23-1', 'Дисциплина': 'Математика (Мат)', 'Преподаватель': 'Попова Елена Викторовна',
      'Семестр': '№ 1 (17 нед.)', 'Форма аттестации': 'Зачёт' },
    fill: { 'Часов': '40' }, field: 'IDSubject', says: /Такая строка нагрузки уже есть/ },
];

test('a record the timetable could not tell from another is refused on its page, in Russian', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  for (const c of cases) {
    const before = await count(c.list);
    await visit(page, c.route);
    const form = page.locator(`#${c.id} form`);
    for (const [label, option] of Object.entries(c.select || {})) {
      await form.getByLabel(label, { exact: true }).selectOption({ label: option });
    }
    for (const [label, value] of Object.entries(c.fill)) await form.getByLabel(label, { exact: true }).fill(value);
    await form.getByRole('button', { name: 'Добавить' }).click();
    const answer = page.locator(`#${c.id} output.answer.error`);
    await answer.waitFor();
    const text = await answer.innerText();
    assert.match(text, c.says, c.route);
    assert.doesNotMatch(text, /[A-Za-z]{3,}/, `${c.route}: English on the page: ${text}`);
    assert.equal(await form.locator(`[name="${c.field}"]`).getAttribute('aria-invalid'), 'true', c.route);
    assert.equal(await count(c.list), before, `${c.route}: nothing written`);
  }
  // The browser reports the refused load line (422) itself; nothing else went wrong.
  assert.deepEqual(problems.filter((p) => !p.includes('status of 422')), []);
  await page.close();
});

test('the API refuses them with the create\'s own failure message, the field and a code', async () => {
  const post = (path, body) => api(path, { method: 'POST', body: JSON.stringify(body),
    headers: { Authorization: `Bearer ${accessKey}`, 'Content-Type': 'application/json' } });
  const answers = [
    [await post('/api/group/', { Groupnumber: 'исп-24-1' }), 200, { Error: 'error add new Group', Field: 'Groupnumber', Code: 'duplicate' }],
    [await post('/api/group/', { Groupnumber: '  ' }), 200, { Error: 'error add new Group', Field: 'Groupnumber', Code: 'blank' }],
    [await post('/api/classroom/', { Name: '102' }), 200, { Error: 'error add new classroom', Field: 'Name', Code: 'duplicate' }],
    [await post('/api/teacher/', { Surname: 'Попова', Name: '  ' }), 200,
      { Error: 'error add new teacher', Field: 'Name', Code: 'blank' }],
  ];
  for (const [answer, status, body] of answers) {
    assert.equal(answer.status, status);
    assert.deepEqual(answer.body, body);
  }
  const groups = (await api('/api/group/')).body.filter((g) => g.Groupnumber.trim().toLowerCase() === 'исп-24-1');
  assert.equal(groups.length, 1);
});
