// A save that cannot clear a field (the older resources keep every field
// an update leaves empty, zero or unchecked) says so instead of "Готово",
// and the stored record keeps its value.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

test('clearing a teacher\'s room or a computer room\'s mark is said to be impossible', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const teacher = (await api('/api/teacher/3')).body;
  const computer = (await api('/api/classroom/computer')).body[0];
  const cases = [
    { route: '/teacher/', id: 'teacher', record: teacher.ID, clear: (form) => form.getByLabel('Кабинет').selectOption('0'),
      field: 'Кабинет', read: async () => (await api(`/api/teacher/${teacher.ID}`)).body.IDClassroom, kept: teacher.IDClassroom },
    { route: '/classroom/', id: 'classroom', record: computer.ID,
      clear: (form) => form.getByLabel('Компьютерный класс').uncheck(),
      field: 'Компьютерный класс', read: async () => (await api(`/api/classroom/${computer.ID}`)).body.Iscomputer, kept: true },
  ];
  for (const c of cases) {
    await visit(page, c.route);
    await page.locator(`#${c.id} tbody tr[data-id="${c.record}"]`).getByRole('button', { name: /Изменить/ }).click();
    const form = page.locator(`#${c.id} form`);
    await c.clear(form);
    await form.getByRole('button', { name: 'Сохранить' }).click();
    const answer = page.locator(`#${c.id} output.answer.warn`);
    await answer.waitFor();
    const text = await answer.innerText();
    assert.match(text, new RegExp(`«${c.field}» так очистить нельзя`), c.route);
    assert.doesNotMatch(text, /Готово/);
    assert.equal(await c.read(), c.kept, `${c.route}: the stored value stays`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
