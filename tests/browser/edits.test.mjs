// A planner's hand work in a real browser: teachers' unavailable periods
// on the teacher card, and the week generated again without them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

// Refreshes the inputs and generates a week on the timetable page; answers
// the week the page keeps.
async function generate(page) {
  await visit(page, '/schedule/');
  await page.getByRole('button', { name: 'Обновить входные данные' }).click();
  await page.locator('#schedule-status.ok').waitFor();
  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  await page.locator('#schedule-status.ok').waitFor();
  return page.evaluate(() => JSON.parse(localStorage.getItem('timetable.week')).days);
}

// Where `name` teaches in a generated week: "weekday/period" texts.
function periodsOf(days, name) {
  const found = new Set();
  days.forEach((tables, i) => {
    if (i === 6) return;
    for (const table of tables || []) {
      table.Table.forEach((row, period) => {
        if (row.Teacher.includes(name)) found.add(`${weekdays[i]}/${period}`);
      });
    }
  });
  return found;
}

test('a teacher marked unavailable on the card is kept out of those periods when the week is generated again', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const teacher = (await api('/api/teacher/3')).body;
  const name = `${teacher.Name} ${teacher.Surname.slice(0, 1)}.${teacher.Patronymic.slice(0, 1)}.`;
  const taught = periodsOf(await generate(page), name);
  assert.ok(taught.size > 0, `${name} teaches in the generated week`);

  await visit(page, `/teachercard/?id=${teacher.ID}`);
  await page.locator('.unavailable-grid').waitFor();
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  // Every period the teacher taught, and Monday's first period, ticked by
  // mouse; one more by the keyboard alone.
  const marked = new Set([...taught, 'monday/0']);
  for (const slot of marked) {
    const [weekday, period] = slot.split('/');
    await page.locator(`.unavailable-grid input[data-weekday="${weekday}"][data-period="${period}"]`).check();
  }
  const byKeyboard = page.locator('.unavailable-grid input[data-weekday="saturday"][data-period="2"]');
  await byKeyboard.focus();
  await page.keyboard.press('Space');
  assert.equal(await byKeyboard.isChecked(), true);
  marked.add('saturday/2');
  await page.getByRole('button', { name: 'Сохранить недоступность' }).click();
  await page.locator('.unavailable .status.ok').waitFor();
  await shoot(page, 'teacher-unavailable', { fullPage: true });

  const stored = (await api(`/api/unavailability/teacher/${teacher.ID}`)).body;
  assert.deepEqual(new Set(stored.map((p) => `${p.Weekday}/${p.Period}`)), marked);
  // The card shows them again after a reload.
  await visit(page, `/teachercard/?id=${teacher.ID}`);
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  assert.equal(await page.locator('.unavailable-grid input:checked').count(), marked.size);

  const again = periodsOf(await generate(page), name);
  for (const slot of again) assert.ok(!marked.has(slot), `${name} placed in the unavailable period ${slot}`);
  assert.deepEqual(problems, []);

  // Cleared again, so that other tests see the sample college as it was.
  await visit(page, `/teachercard/?id=${teacher.ID}`);
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  await page.getByRole('button', { name: 'Снять все отметки' }).click();
  await page.getByRole('button', { name: 'Сохранить недоступность' }).click();
  await page.locator('.unavailable .status.ok').waitFor();
  assert.deepEqual((await api(`/api/unavailability/teacher/${teacher.ID}`)).body, []);
  await page.close();
});
