// «Удалить» on the teachers, groups, rooms and subjects pages: the page
// asks first; a record others still refer to is kept and the refusal names
// what refers to it, with links; a record nothing refers to goes. The
// records deleted here are made by the test, so the sample stays as it was.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const authed = (route, method, body) => api(route, {
  method, headers: { Authorization: `Bearer ${accessKey}`, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

// Per page: a record of the sample that others refer to, the references
// its refusal must link, and a record made to be deleted.
const pages = [
  { route: '/teacher/', api: '/api/teacher/', kept: (r) => r.Surname === 'Попова', name: 'Попова Елена Викторовна',
    links: [['строк нагрузки', '/load/'], ['занятий в утверждённом расписании', '/timetable/?kind=teacher&id=3']],
    fresh: { Name: 'Удаляемый', Surname: 'Временный', Patronymic: 'Тестович' }, isFresh: (r) => r.Surname === 'Временный' },
  { route: '/group/', api: '/api/group/', kept: (r) => r.Groupnumber === 'ИСП-24-1', name: 'ИСП-24-1',
    links: [['строк нагрузки', '/load/'], ['занятий в утверждённом расписании', '/timetable/?kind=group&id=2']],
    fresh: { Groupnumber: 'УДЛ-99-1', Studentsquantity: 10 }, isFresh: (r) => r.Groupnumber === 'УДЛ-99-1' },
  { route: '/classroom/', api: '/api/classroom/', kept: (r) => r.Name === '101', name: '101',
    links: [['преподавателей, у которых это свой кабинет', '/teacher/']],
    fresh: { Name: 'Удаляемая 999', Placequantity: 10 }, isFresh: (r) => r.Name === 'Удаляемая 999' },
  { route: '/subject/', api: '/api/subject/', kept: (r) => r.Name === 'Математика', name: 'Математика',
    links: [['строк нагрузки', '/load/'], ['строк учебных планов', '/plan/']],
    fresh: { Name: 'Удаляемая дисциплина', Shortname: 'Удл' }, isFresh: (r) => r.Name === 'Удаляемая дисциплина' },
];

// What the test added, deleted again if the test stops before it does:
// a record more would change every week generated later.
const made = [];
after(async () => {
  for (const record of made) await authed(`/api/records/${record}`, 'DELETE');
});

test('a record others refer to is kept with the references named; a free one is deleted after the page asks', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  for (const p of pages) {
    const kept = (await api(p.api)).body.find(p.kept);
    assert.equal((await authed(p.api, 'POST', p.fresh)).status, 200, `${p.route}: the record to delete is added`);
    const fresh = (await api(p.api)).body.find(p.isFresh);
    assert.ok(fresh, `${p.route}: the record to delete is stored`);
    made.push(`${p.route.slice(1, -1)}/${fresh.ID}`);

    for (const width of [1366, 1920]) {
      await page.setViewportSize({ width, height: 900 });
      await visit(page, p.route);
      // «Удалить» is whole, within the table's box and the window.
      const [button, box] = await page.evaluate(() => [
        document.querySelector('tbody tr td.actions button:last-of-type').getBoundingClientRect().right,
        document.querySelector('.table-wrap').getBoundingClientRect().right]);
      assert.ok(button <= box && box <= width, `${p.route} at ${width} px: «Удалить» ends at ${button}, its box at ${box}`);
    }
    const section = page.locator('section.resource');
    const deleteOf = (record) => section.locator(`tbody tr[data-id="${record.ID}"]`).getByRole('button', { name: /Удалить/ });

    // Said no: nothing is asked of the server.
    let asked = '';
    page.once('dialog', (dialog) => { asked = dialog.message(); dialog.dismiss(); });
    await deleteOf(fresh).click();
    await page.waitForTimeout(200);
    assert.match(asked, new RegExp(`^Удалить .*${p.fresh.Surname || p.fresh.Groupnumber || p.fresh.Name}`));
    assert.ok((await api(p.api)).body.some(p.isFresh), `${p.route}: kept when the planner says no`);

    // Referred to: kept, and the refusal says by what, with links.
    page.once('dialog', (dialog) => dialog.accept());
    await deleteOf(kept).click();
    const refusal = section.locator('output.answer.error');
    await refusal.waitFor();
    assert.match(await refusal.innerText(), new RegExp(`Нельзя удалить .*«${p.name}».*Ничего не удалено`));
    // Said where the planner looks, not above a long table.
    const box = await refusal.boundingBox();
    assert.ok(box && box.y >= 0 && box.y < 900, `${p.route}: the refusal is drawn at y=${box?.y}`);
    for (const [words, href] of p.links) {
      assert.equal(await refusal.getByRole('link', { name: words }).first().getAttribute('href'), href, `${p.route}: ${words}`);
    }
    if (p.route === '/teacher/') await shoot(page, 'delete-refused');
    assert.ok((await api(p.api)).body.some(p.kept), `${p.route}: the referred record is kept`);

    // Free: deleted.
    page.once('dialog', (dialog) => dialog.accept());
    await deleteOf(fresh).click();
    await section.locator('output.answer.ok', { hasText: 'запись удалена' }).waitFor();
    await section.locator(`tbody tr[data-id="${fresh.ID}"]`).waitFor({ state: 'detached' });
    assert.equal((await api(p.api)).body.some(p.isFresh), false, `${p.route}: the free record is deleted`);
  }
  assert.deepEqual(problems.filter((p) => !p.includes('status of 409')), []);
  await page.close();
});
