// The pages in a real browser against the server and the sample college.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { accessKey, api, base, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Every page, with what must be on it once its data has arrived.
const pages = [
  { route: '/plan/', ready: '#counts li', shot: 'plan' },
  { route: '/teacher/', ready: '#teacher tbody tr', shot: 'teacher' },
  { route: '/group/', ready: '#group tbody tr', shot: 'group' },
  { route: '/classroom/', ready: '#classroom tbody tr', shot: 'classroom' },
  { route: '/subject/', ready: '#subjecttype tbody tr', shot: 'subject' },
  { route: '/specialty/', ready: '#studyplan tbody tr', shot: 'specialty' },
  { route: '/cycle/', ready: '#module tbody tr', shot: 'cycle' },
  { route: '/bellschedule/', ready: '#semester tbody tr', shot: 'bellschedule' },
  { route: '/teachercard/', ready: '#card-select:not([disabled])' },
  { route: '/groupcard/', ready: '#card-select:not([disabled])' },
  { route: '/schedule/', ready: '#generate' },
  { route: '/auth/', ready: '#token' },
  { route: '/api/', ready: 'table.api tbody tr' },
  { route: '/terms/', ready: '#term-form' },
  { route: '/changes/', ready: '#absences p, #absences li' },
];

test('every page opens with its data and no console errors', async () => {
  const { page, problems } = await openPage(browser.context);
  for (const { route, ready, shot } of pages) {
    await visit(page, route);
    assert.ok(await page.locator(ready).count() > 0, `${route}: nothing matches ${ready}`);
    assert.equal(await page.locator('.status.error:not([hidden])').count(), 0,
      `${route}: shows an error: ${await page.locator('.status.error').allTextContents()}`);
    assert.deepEqual(problems, [], `${route}: console errors`);
    if (shot) await shoot(page, shot, { fullPage: shot !== 'plan' });
  }
  await page.close();
});

test('tables show the names of referenced records and every record of the API', async () => {
  const { page } = await openPage(browser.context);
  const teachers = (await api('/api/teacher/')).body;
  const classrooms = new Map((await api('/api/classroom/')).body.map((c) => [c.ID, c]));
  await visit(page, '/teacher/');
  assert.equal(await page.locator('#teacher tbody tr').count(), teachers.length);
  for (const teacher of teachers.slice(0, 3)) {
    const row = page.locator(`#teacher tbody tr[data-id="${teacher.ID}"]`);
    assert.match(await row.innerText(), new RegExp(classrooms.get(teacher.IDClassroom).Name.slice(0, 3)));
  }

  const groups = (await api('/api/group/')).body;
  const specialties = new Map((await api('/api/specialty/')).body.map((s) => [s.ID, s]));
  await visit(page, '/group/');
  const first = groups[0];
  assert.match(await page.locator(`#group tbody tr[data-id="${first.ID}"]`).innerText(),
    new RegExp(specialties.get(first.IDSpecialty).Code.replaceAll('.', '\\.')));
  await page.close();
});

test('the filter narrows a table, a header click reverses its order', async () => {
  const { page } = await openPage(browser.context);
  await visit(page, '/teacher/');
  const surnames = () => page.locator('#teacher tbody tr td:nth-child(2)').allTextContents();
  const ascending = await surnames();
  assert.deepEqual(ascending, [...ascending].sort((a, b) => a.localeCompare(b, 'ru')));
  await page.getByRole('button', { name: /Фамилия/ }).click();
  assert.deepEqual(await surnames(), [...ascending].reverse());

  const part = ascending[0].slice(0, 4);
  await page.getByLabel('Поиск').fill(part);
  const shown = await page.locator('#teacher tbody tr').allInnerTexts();
  assert.ok(shown.length >= 1 && shown.length < ascending.length);
  assert.ok(shown.every((row) => row.toLowerCase().includes(part.toLowerCase())));

  await visit(page, '/classroom/');
  const computers = (await api('/api/classroom/computer')).body;
  assert.ok(computers.length > 0 && computers.length < (await api('/api/classroom/')).body.length);
  await page.getByLabel('Показать').selectOption({ label: 'компьютерные классы' });
  await page.waitForFunction((count) => document.querySelectorAll('#classroom tbody tr').length === count, computers.length);
  const kinds = await page.locator('#classroom tbody tr td:nth-child(4)').allTextContents();
  assert.ok(kinds.every((k) => k === 'да'));
  await page.close();
});

test('without the access key the forms are read-only; a key is checked when it is entered', async () => {
  const { page } = await openPage(browser.context);
  await visit(page, '/specialty/');
  const form = page.locator('#specialty form');
  const note = page.locator('.status.read-only');
  await note.waitFor();
  assert.match(await note.innerText(), /Только просмотр[\s\S]*«Вход»/);
  assert.equal(await note.getByRole('link', { name: '«Вход»' }).getAttribute('href'), '/auth/');
  assert.equal(await form.getByRole('button', { name: 'Добавить' }).isDisabled(), true);
  assert.equal(await form.getByLabel('Код', { exact: true }).isDisabled(), true);

  // A wrong key is refused and not kept.
  await visit(page, '/auth/');
  await page.getByLabel('Ключ').fill(`${accessKey}-wrong`);
  await page.getByLabel('Ключ').press('Enter');
  await page.locator('#auth-status.error', { hasText: 'Ключ не подходит' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('timetable.token')), null);

  await page.getByLabel('Ключ').fill(accessKey);
  await page.getByLabel('Ключ').press('Enter');
  await page.locator('#auth-status.ok', { hasText: 'Ключ проверен' }).waitFor();
  await visit(page, '/specialty/');
  assert.equal(await page.locator('.status.read-only').count(), 0);
  await form.getByLabel('Код', { exact: true }).fill('10.02.05');
  await form.getByLabel('Название').fill('Обеспечение информационной безопасности');
  await form.getByRole('button', { name: 'Добавить' }).click();
  await page.locator('#specialty output.answer.ok').waitFor();
  await page.locator('#specialty tbody tr', { hasText: '10.02.05' }).waitFor();
  await page.close();
});

test('a teacher added and then edited through the form appears in the table', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await visit(page, '/teacher/');
  const form = page.locator('#teacher form');
  await form.getByLabel('Фамилия').fill('Белова');
  await form.getByLabel('Имя').fill('Вера');
  await form.getByLabel('Кабинет').selectOption({ label: '202' });
  await form.getByLabel('Отчество').fill('Ильинична');
  await form.getByLabel('Отчество').press('Enter');
  await page.locator('#teacher output.answer.ok').waitFor();
  assert.match(await page.locator('#teacher output.answer').innerText(), /Готово: запись добавлена/);
  const row = page.locator('#teacher tbody tr', { hasText: 'Белова' });
  await row.waitFor();
  assert.match(await row.innerText(), /Вера\s+Ильинична\s+202/);

  await row.getByRole('button', { name: /Изменить/ }).click();
  assert.match(await form.locator('legend').innerText(), /Изменение записи/);
  assert.equal(await form.getByLabel('Фамилия').inputValue(), 'Белова');
  await form.getByLabel('Имя').fill('Валентина');
  await form.getByLabel('Кабинет').selectOption({ label: '203' });
  await form.getByRole('button', { name: 'Сохранить' }).click();
  await page.locator('#teacher output.answer.ok').filter({ hasText: 'изменения сохранены' }).waitFor();
  await page.locator('#teacher tbody tr', { hasText: 'Валентина' }).waitFor();
  assert.match(await page.locator('#teacher tbody tr', { hasText: 'Белова' }).innerText(), /Валентина\s+Ильинична\s+203/);

  const stored = (await api('/api/teacher/')).body.filter((t) => t.Surname === 'Белова');
  assert.equal(stored.length, 1);
  const room203 = (await api('/api/classroom/')).body.find((c) => c.Name === '203');
  assert.equal(stored[0].Name, 'Валентина');
  assert.equal(stored[0].IDClassroom, room203.ID);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a write the server refuses shows its error answer', async () => {
  const { page } = await openPage(browser.context);
  await useAccessKey(page);
  // The kind of subject numbered 0 exists, but an update naming ID 0 names
  // no row, so the server refuses it.
  await visit(page, '/subject/');
  await page.locator('#subjecttype tbody tr[data-id="0"]').getByRole('button', { name: /Изменить/ }).click();
  await page.locator('#subjecttype form').getByLabel('Название').fill('Другое название');
  await page.locator('#subjecttype form').getByRole('button', { name: 'Сохранить' }).click();
  const answer = page.locator('#subjecttype output.answer.error');
  await answer.waitFor();
  assert.match(await answer.innerText(), /Ошибка: Сервер не принял запись/);
  assert.equal((await api('/api/subjecttype/0')).body.Name, 'Компьютерная дисциплина');
  await page.close();
});

test('a generated week shows lessons for every group, prints without the controls', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await visit(page, '/schedule/');
  await page.getByRole('button', { name: 'Обновить входные данные' }).click();
  await page.locator('#schedule-status.ok').waitFor();
  assert.match(await page.locator('#schedule-status').innerText(), /входные данные записаны/);

  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  await page.locator('.day-grid').first().waitFor();
  const groups = await page.locator('#group-select option').evaluateAll((options) =>
    options.map((o) => o.value).filter((v) => v !== '*'));
  const sample = (await api('/api/group/')).body.map((g) => g.Groupnumber).sort();
  assert.deepEqual([...groups].sort(), sample);
  // Each day's grid draws the periods the week's shape gives it.
  const periods = (await api('/api/schedule/shape')).body.Days.reduce((sum, day) => sum + day.Periods.length, 0);
  for (const group of groups) {
    await page.locator('#group-select').selectOption(group);
    assert.match(await page.locator('.group-week h3').innerText(), new RegExp(group));
    assert.equal(await page.locator('.day-grid').count(), 6, `${group}: Monday to Saturday`);
    assert.equal(await page.locator('.day-grid tbody tr').count(), periods);
    assert.ok(await page.locator('td.lesson').count() > 0, `${group}: no lessons`);
  }
  await page.locator('#group-select').selectOption(groups[0]);
  const lesson = page.locator('td.lesson').first();
  assert.ok((await lesson.locator('.teacher').innerText()).length > 0);
  assert.match(await lesson.locator('.room').innerText(), /ауд\./);
  await shoot(page, 'schedule', { fullPage: true });

  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('header.site').isVisible(), false);
  assert.equal(await page.locator('.toolbar').isVisible(), false);
  assert.equal(await page.locator('.day-grid').first().isVisible(), true);
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the workbook downloads as an XLSX file', async () => {
  const { page } = await openPage(browser.context);
  await visit(page, '/schedule/');
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: /книгу Excel/ }).click()]);
  assert.equal(download.suggestedFilename(), 'timetable.xlsx');
  const bytes = readFileSync(await download.path());
  assert.equal(bytes.subarray(0, 2).toString('latin1'), 'PK');
  await page.close();
});

test('the cards show a group and a teacher with subjects, rooms and timetable', async () => {
  const { page, problems } = await openPage(browser.context);
  const group = (await api('/api/group/1')).body;
  // From the group's row in the table of groups to its card.
  await visit(page, '/group/');
  await page.locator(`#group tbody tr[data-id="${group.ID}"]`).getByRole('link', { name: /Карточка/ }).click();
  await page.locator('#card h2').waitFor();
  assert.equal(await page.locator('#card-select').inputValue(), String(group.ID));
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  const card = await page.locator('#card').innerText();
  assert.match(card, new RegExp(`Группа ${group.Groupnumber}`));
  assert.match(card, /Дисциплины учебного плана[\s\S]*Математика/);
  assert.match(card, /Утверждённое расписание[\s\S]*Понедельник/);
  assert.ok(await page.locator('#card td.lesson').count() > 0, 'the generated week of the group');
  await shoot(page, 'groupcard', { fullPage: true });

  const teacher = (await api('/api/teacher/3')).body;
  await visit(page, '/teachercard/');
  await page.getByLabel('Преподаватель').selectOption(String(teacher.ID));
  await page.locator('#card h2').waitFor();
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  const teacherCard = await page.locator('#card').innerText();
  assert.match(teacherCard, new RegExp(teacher.Surname));
  assert.match(teacherCard, /Кабинет\s+101/);
  assert.match(teacherCard, /Занятия в сгенерированной неделе[\s\S]*Мат/);
  await shoot(page, 'teachercard', { fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the access key is sent as a bearer token until it is forgotten', async () => {
  const { page } = await openPage(browser.context);
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/api/teacher/')),
    page.goto(`${base}/teacher/`),
  ]);
  assert.equal(request.headers().authorization, `Bearer ${accessKey}`);
  assert.match(await page.locator('header.site a[data-auth]').innerText(), /ключ задан/);

  await visit(page, '/auth/');
  await page.getByRole('button', { name: 'Забыть ключ' }).click();
  const [plain] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/api/teacher/')),
    page.goto(`${base}/teacher/`),
  ]);
  assert.equal(plain.headers().authorization, undefined);
  await page.close();
});

test('pages fit a phone screen', async () => {
  const { page } = await openPage(browser.context);
  await page.setViewportSize({ width: 390, height: 844 });
  for (const route of ['/plan/', '/teacher/', '/schedule/', '/groupcard/', '/terms/', '/changes/']) {
    await visit(page, route);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `${route} is ${overflow}px wider than the screen`);
  }
  await shoot(page, 'teacher-phone');

  // A teacher's approved week (served in place of the stored one) is a
  // list by day, readable at 390 px.
  const week = ['monday', 'wednesday', 'friday'].flatMap((weekday, d) => [0, 1, 2].map((period) => ({
    ID: d * 3 + period + 1, Weekday: weekday, Period: period, Timestart: '08:30', Timeend: '10:00', Half: '',
    Parity: 'even', IDGroup: 2, Group: 'ИСП-24-1', IDSubject: 1, Subject: 'Основы алгоритмизации и программирования',
    IDTeacher: 3, Teacher: 'Елена П.В.', IDClassroom: 3, Room: '201 (лекционная)', Version: 1 })));
  await page.route('**/api/timetable/teacher/3*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(week) }));
  await visit(page, '/timetable/?kind=teacher&id=3');
  await page.locator('.week-list').waitFor();
  assert.equal(await page.locator('.week-grid').isVisible(), false);
  assert.equal(await page.locator('.week-list .slot').count(), await page.locator('.week-grid .slot').count());
  const first = page.locator('.week-list li').first();
  const box = await first.boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, 'a lesson fits the screen');
  // Elements past the right edge, but those inside a box that scrolls.
  const wider = await page.evaluate(() => [...document.querySelectorAll('main *')]
    .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1)
    .filter((e) => { for (let a = e.parentElement; a; a = a.parentElement) if (/auto|scroll|hidden/.test(getComputedStyle(a).overflowX)) return false; return true; })
    .map((e) => `${e.tagName}.${e.className}#${e.id}`).slice(0, 5));
  assert.deepEqual(wider, [], 'nothing wider than the screen');
  await shoot(page, 'timetable-phone', { fullPage: true });
  await page.close();
});

// Last: it stops the database.
test('with the database stopped the pages say the data could not be loaded', async () => {
  execFileSync('mariadb-admin', ['--no-defaults', `--socket=${process.env.TIMETABLE_DB_SOCKET}`, '-uroot', 'shutdown']);
  const { page } = await openPage(browser.context);
  for (const route of ['/teacher/', '/plan/', '/groupcard/', '/cycle/']) {
    await visit(page, route);
    const error = page.locator('.status.error:not([hidden])').first();
    await error.waitFor();
    assert.match(await error.innerText(), /Не удалось загрузить данные: база данных недоступна/, route);
  }
  await visit(page, '/teacher/');
  await shoot(page, 'database-unavailable');
  await page.close();
});
