// What keeps a lesson out of the generated week, beside it in the unplaced
// list with a link to the week in the way. Runs before pages.test.mjs
// (whose last test stops the database) and clears what it marks, so the
// sample stays as the other tests expect.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, screenshots, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

function markUnavailable(teacher, periods) {
  return api(`/api/unavailability/teacher/${teacher}`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${accessKey}` },
    body: JSON.stringify(periods),
  });
}

test('a lesson the teacher cannot give is listed with the days that keep it out and a link to the teacher', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const teacher = (await api('/api/teacher/3')).body;
  // Teacher 3 can teach only in the first period of Monday.
  const periods = weekdays.flatMap((Weekday) => [0, 1, 2, 3, 4, 5, 6].map((Period) => ({ Weekday, Period })))
    .filter((p) => !(p.Weekday === 'monday' && p.Period === 0));
  assert.equal((await markUnavailable(teacher.ID, periods)).status, 200);
  try {
    await visit(page, '/schedule/');
    await page.getByRole('button', { name: 'Обновить входные данные' }).click();
    await page.locator('#schedule-status.ok').waitFor();
    await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
    await page.locator('#schedule-status.ok').waitFor();
    const blocked = page.locator('#unplaced tbody tr', { has: page.locator('.blocker a[href*="kind=teacher"]') }).first();
    await blocked.waitFor();
    assert.match(await blocked.innerText(), /преподаватель недоступен|преподаватель занят/);
    assert.match(await blocked.locator('.blocker').innerText(), /every free period of .* has teacher .* unavailable/);
    assert.equal(await blocked.locator('.blocker a').getAttribute('href'), `/timetable/?kind=teacher&id=${teacher.ID}`);
    if (screenshots) await page.locator('#unplaced').screenshot({ path: join(screenshots, 'unplaced-reasons.png') });
  } finally {
    assert.equal((await markUnavailable(teacher.ID, [])).status, 200);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
