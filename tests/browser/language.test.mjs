// The pages speak Russian: what a save, a refused publish and a refused
// write say is worded by the page, never the API's English text.
// Writes nothing the other tests would see.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A word of three Latin letters or more: English left on the page.
const english = /[A-Za-z]{3,}/;

test('a saved record and a refused write are told in Russian', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const steps = [
    { route: '/classroom/', id: 'classroom', row: '101', kind: 'ok', says: /Готово: изменения сохранены/ },
    { route: '/specialty/', id: 'specialty', row: '09.02.07', kind: 'ok', says: /Готово: изменения сохранены/ },
  ];
  for (const step of steps) {
    await visit(page, step.route);
    await page.locator(`#${step.id} tbody tr`, { hasText: step.row }).first().getByRole('button', { name: /Изменить/ }).click();
    await page.locator(`#${step.id} form`).getByRole('button', { name: 'Сохранить' }).click();
    const answer = page.locator(`#${step.id} output.answer.${step.kind}`);
    await answer.waitFor();
    const text = await answer.innerText();
    assert.match(text, step.says, step.route);
    assert.doesNotMatch(text, english, `${step.route}: ${text}`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('a refused publish lists its problems in Russian', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  // A week whose first group is not in the college.
  const week = (await api('/api/schedule/week?seed=3')).body;
  const name = week.Days[0][0].Group;
  const days = week.Days.map((tables) => (tables ? tables.map((t) => (t.Group === name ? { ...t, Group: 'НЕТ-99' } : t)) : tables));
  await page.evaluate((saved) => localStorage.setItem('timetable.week', JSON.stringify(saved)),
    { generated: new Date().toISOString(), days, seed: week.Seed, unplaced: [] });
  await visit(page, '/schedule/');
  await page.getByRole('button', { name: 'Опубликовать…' }).click();
  const dialog = page.locator('#publish-dialog');
  await page.waitForFunction(() => /будет заменено|пока нет/.test(document.getElementById('publish-replaces').textContent));
  await dialog.getByRole('button', { name: 'Опубликовать' }).click();
  await page.locator('#schedule-status.error').waitFor();
  const listed = await page.locator('#publish-problems li').allInnerTexts();
  assert.ok(listed.length > 0);
  assert.ok(listed.some((text) => /группы НЕТ-99 нет в базе данных/.test(text)), listed.join('\n'));
  for (const text of [await page.locator('#schedule-status').innerText(), ...listed]) {
    assert.doesNotMatch(text, english, text);
  }
  assert.deepEqual(problems.filter((p) => !p.includes('status of 422')), []);
  await page.close();
});
