// The sample college as a planner first opens it: its approved week was
// made the way the pages make one (generated, then published), so every
// lesson names its teacher and can be edited by hand. Runs on the sample
// as loaded, before the tests that change it; the edit it makes is undone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const weekdays = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

test('every approved lesson of the sample names its teacher, on every view', async () => {
  const { page, problems } = await openPage(browser.context);
  const groups = (await api('/api/group/')).body;
  let lessons = 0;
  for (const group of groups) {
    for (const parity of ['odd', 'even']) {
      const week = (await api(`/api/timetable/group/${group.ID}?parity=${parity}`)).body;
      assert.ok(week.length > 0, `${group.Groupnumber} has an approved ${parity} week`);
      for (const lesson of week) {
        assert.ok(lesson.IDTeacher > 0 && lesson.Teacher, `${group.Groupnumber} ${lesson.Weekday} ${lesson.Period}: no teacher`);
      }
      lessons += week.length;
    }
  }
  assert.ok(lessons > 0);
  for (const route of [`/timetable/?kind=group&id=${groups[0].ID}`, '/timetable/?kind=day&id=monday',
    '/timetable/?kind=room&id=1&parity=odd']) {
    await visit(page, route);
    await page.locator('.week-grid').first().waitFor();
    assert.ok(await page.locator('.week-grid .slot').count() > 0, `${route} shows lessons`);
    assert.doesNotMatch(await page.locator('#timetable').innerText(), /преподаватель не указан/, route);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('an approved lesson of the sample is moved by hand and the move undone', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const group = (await api('/api/group/')).body.find((g) => g.Groupnumber === 'ИСП-23-1');
  const lessons = (await api(`/api/timetable/group/${group.ID}?parity=odd`)).body;
  // The first lesson with a place it may move to, as the server judges it.
  let lesson = null;
  let target = null;
  const taken = new Set(lessons.map((l) => `${l.Weekday}/${l.Period}`));
  search: for (const candidate of lessons) {
    for (const weekday of weekdays.slice(0, 5)) {
      for (let period = 0; period <= 5; period++) {
        if (taken.has(`${weekday}/${period}`)) continue;
        const check = await api('/api/timetable/move?check=1', {
          method: 'POST', headers: { Authorization: `Bearer ${accessKey}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ ID: candidate.ID, Weekday: weekday, Period: period, Version: candidate.Version }) });
        if (check.status === 200) {
          [lesson, target] = [candidate, { weekday, period }];
          break search;
        }
      }
    }
  }
  assert.ok(lesson, 'a lesson of ИСП-23-1 with a free place');

  await visit(page, `/timetable/?kind=group&id=${group.ID}&parity=odd`);
  const slot = page.locator(`.slot[data-id="${lesson.ID}"]`);
  await slot.waitFor();
  const teacher = (await api('/api/teacher/')).body.find((t) => t.ID === lesson.IDTeacher);
  assert.match(await slot.innerText(), new RegExp(`${teacher.Surname} ${teacher.Name[0]}\\.${teacher.Patronymic[0]}\\.`));
  await slot.dragTo(page.locator(`td[data-weekday="${target.weekday}"][data-period="${target.period}"]`));
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  assert.match(await page.locator('.edit-tools .status').innerText(), /Занятие перенесено/);
  let now = (await api(`/api/timetable/group/${group.ID}?parity=odd`)).body.find((l) => l.ID === lesson.ID);
  assert.deepEqual([now.Weekday, now.Period, now.IDTeacher], [target.weekday, target.period, lesson.IDTeacher]);
  await shoot(page, 'sample-week', { fullPage: true });

  await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
  await page.locator('.edit-tools .status.ok', { hasText: 'Правка отменена' }).waitFor();
  now = (await api(`/api/timetable/group/${group.ID}?parity=odd`)).body.find((l) => l.ID === lesson.ID);
  assert.deepEqual([now.Weekday, now.Period], [lesson.Weekday, lesson.Period]);
  // The cells the drag passes over are asked about; a refused one is a 409.
  assert.deepEqual(problems.filter((p) => !p.includes('status of 409')), []);
  await page.close();
});
