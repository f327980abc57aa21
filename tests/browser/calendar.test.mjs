// The term calendar in a real browser: a term with its days off entered,
// its weeks listed with their parity, a term that overlaps it refused in
// Russian, the term edited and removed; without a key, only shown.
// Leaves no term behind.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const english = /[A-Za-z]{3,}/;

async function fillTerm(page, { name, first, last, parity }) {
  await page.getByLabel('Название').fill(name);
  await page.getByLabel('Первый день').fill(first);
  await page.getByLabel('Последний день').fill(last);
  await page.getByLabel('Первая неделя').selectOption(parity);
}

const weekTexts = (page, name) => page.locator('tr', { hasText: name }).locator('xpath=following-sibling::tr[1]')
  .locator('.weeks li').allInnerTexts();

test('a term is entered with its days off, lists its weeks by parity, refuses an overlap and is removed', async () => {
  const { page, problems } = await openPage(browser.context);
  page.on('dialog', (dialog) => dialog.accept());
  await useAccessKey(page);
  await visit(page, '/terms/');
  const name = 'Осенний семестр 2031';
  // 1 September 2031 is a Monday; 4 November a Tuesday, in the tenth week.
  await fillTerm(page, { name, first: '2031-09-01', last: '2031-12-28', parity: 'odd' });
  await page.getByRole('button', { name: 'Добавить дни без занятий' }).click();
  await page.getByLabel('С', { exact: true }).fill('2031-11-04');
  await page.getByLabel('По', { exact: true }).fill('2031-11-04');
  await page.getByLabel('Что это').fill('День народного единства');
  await page.getByRole('button', { name: 'Добавить семестр' }).click();
  await page.locator('#term-answer.ok').waitFor();

  const row = page.locator('table.terms tr', { hasText: name });
  assert.match(await row.innerText(), /01\.09\.2031 – 28\.12\.2031[\s\S]*нечётная[\s\S]*04\.11\.2031 \(День народного единства\)/);
  await row.locator('xpath=following-sibling::tr[1]').locator('summary').click();
  const weeks = await weekTexts(page, name);
  assert.equal(weeks.length, 17);
  const cases = [
    { week: 1, says: /^1\. 01\.09–07\.09: нечётная неделя$/ },
    { week: 2, says: /^2\. 08\.09–14\.09: чётная неделя$/ },
    { week: 10, says: /^10\. 03\.11–09\.11: чётная неделя \(без занятий: 04\.11 День народного единства\)$/ },
    { week: 17, says: /^17\. 22\.12–28\.12: нечётная неделя$/ },
  ];
  for (const { week, says } of cases) assert.match(weeks[week - 1], says);
  await shoot(page, 'terms', { fullPage: true });

  // A second term over the same days: the server refuses it, in Russian.
  await fillTerm(page, { name: 'Пересекающийся семестр', first: '2031-12-01', last: '2032-01-31', parity: 'odd' });
  await page.getByRole('button', { name: 'Добавить семестр' }).click();
  const refused = page.locator('#term-answer.error');
  await refused.waitFor();
  assert.match(await refused.innerText(), /пересекается с другим семестром/);
  assert.doesNotMatch(await refused.innerText(), english);
  assert.equal(await page.locator('table.terms tr', { hasText: 'Пересекающийся' }).count(), 0);

  // Its first week made even: every week's parity turns over.
  await page.getByRole('button', { name: `Изменить: ${name}` }).click();
  await page.getByLabel('Первая неделя').selectOption('even');
  await page.getByRole('button', { name: 'Сохранить семестр' }).click();
  await page.locator('#term-answer.ok').waitFor();
  const terms = (await api('/api/terms/')).body.filter((t) => t.Name === name);
  assert.equal(terms.length, 1);
  assert.deepEqual(terms[0].DaysOff.map((d) => [d.From, d.To]), [['2031-11-04', '2031-11-04']]);
  assert.deepEqual((await api('/api/terms/day?date=2031-09-02')).body.Parity, 'even');

  await page.getByRole('button', { name: `Удалить: ${name}` }).click();
  await page.locator('#terms-status.ok').waitFor();
  assert.equal((await api('/api/terms/')).body.filter((t) => t.Name === name).length, 0);
  assert.deepEqual(problems.filter((p) => !p.includes('status of 422')), []);
  await page.close();
});

test('without a key the calendar and the changes are shown, not edited', async () => {
  const { page } = await openPage(browser.context);
  await visit(page, '/auth/');
  await page.evaluate(() => localStorage.removeItem('timetable.token'));
  for (const route of ['/terms/', '/changes/']) {
    await visit(page, route);
    await page.locator('.read-only').waitFor();
    assert.match(await page.locator('.read-only').innerText(), /Только просмотр/, route);
    assert.equal(await page.locator('main form fieldset:not([disabled])').count(), 0, route);
  }
  await page.close();
});
