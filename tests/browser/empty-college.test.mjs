// A new college: semesters and attestation forms are added and changed on
// their page, so that the load form can offer them; a form whose lists are
// empty says where to fill them; a week generated from nothing says what
// to enter first instead of "all lessons placed". The empty college is
// served in place of the sample's lists.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('semesters and attestation forms are added and changed on their page and offered by the load form', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await visit(page, '/bellschedule/');
  const semesters = page.locator('#semester');
  await semesters.locator('form').getByLabel('Недель').fill('18');
  await semesters.locator('form').getByRole('button', { name: 'Добавить' }).click();
  await semesters.locator('output.answer.ok', { hasText: 'запись добавлена' }).waitFor();
  const added = (await api('/api/semester/')).body.reduce((a, b) => (a.ID > b.ID ? a : b));
  assert.equal(added.Weeksquantity, 18);
  await semesters.locator(`tbody tr[data-id="${added.ID}"]`).getByRole('button', { name: /Изменить/ }).click();
  await semesters.locator('form').getByLabel('Недель').fill('19');
  await semesters.locator('form').getByRole('button', { name: 'Сохранить' }).click();
  await semesters.locator('output.answer.ok', { hasText: 'изменения сохранены' }).waitFor();
  assert.equal((await api(`/api/semester/${added.ID}`)).body.Weeksquantity, 19);

  const forms = page.locator('#attestation');
  await forms.locator('form').getByLabel('Название').fill('Контрольная работа');
  await forms.locator('form').getByLabel('Сокращение').fill('КР');
  await forms.locator('form').getByRole('button', { name: 'Добавить' }).click();
  await forms.locator('output.answer:is(.ok, .error)').waitFor();
  assert.match(await forms.locator('output.answer').innerText(), /Готово: запись добавлена/);
  await forms.locator('tbody tr', { hasText: 'Контрольная работа' }).waitFor();
  assert.equal(await page.locator('thead').filter({ hasText: 'null' }).count(), 0, 'no "null" in a table heading');

  await visit(page, '/load/');
  const form = page.locator('#load form');
  await form.getByLabel('Семестр').selectOption({ label: `№ ${added.ID} (19 нед.)` });
  await form.getByLabel('Форма аттестации').selectOption({ label: 'Контрольная работа' });
  assert.equal(await page.locator('#load .needs').isVisible(), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an empty college is told what to enter first, on the load form and when it generates', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const none = (route) => route.fulfill({ contentType: 'application/json', body: '[]' });
  await page.route('**/api/semester/', none);
  await page.route('**/api/attestation/', none);
  await visit(page, '/load/');
  const needs = page.locator('#load .needs');
  await needs.waitFor();
  assert.match(await needs.innerText(), /сначала добавьте: семестры, формы аттестации/);
  assert.equal(await needs.getByRole('link', { name: 'семестры' }).getAttribute('href'), '/bellschedule/');

  await page.route('**/api/schedule/week*', (route) => route.fulfill({ contentType: 'application/json',
    body: JSON.stringify({ Days: [[], [], [], [], [], [], null], Seed: 1, Unplaced: [] }) }));
  // The page builds its week as a job on the server: the job gives the same empty week.
  await page.route(/\/api\/schedule\/week\/jobs\//, (route) => route.fulfill(route.request().method() === 'POST'
    ? { status: 202, contentType: 'application/json', body: JSON.stringify({ Job: 'empty', Seed: 1 }) }
    : { contentType: 'application/json',
      body: JSON.stringify({ State: 'done', Week: { Days: [[], [], [], [], [], [], null], Seed: 1, Unplaced: [] } }) }));
  await visit(page, '/schedule/');
  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  await page.locator('#schedule-status.warn').waitFor();
  assert.match(await page.locator('#schedule-status').innerText(), /Неделя пуста[\s\S]*С чего начать/);
  assert.equal(await page.getByText('Все занятия недели поставлены').count(), 0);
  await page.evaluate(() => localStorage.removeItem('timetable.week'));

  await visit(page, '/plan/');
  assert.match(await page.locator('section.start').innerText(), /С чего начать[\s\S]*Звонки и семестры[\s\S]*Нагрузка[\s\S]*Расписание/);
  assert.deepEqual(problems, []);
  await page.close();
});
