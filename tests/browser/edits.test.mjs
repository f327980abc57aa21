// A planner's hand work in a real browser: teachers' unavailable periods
// on the teacher card and the week generated again without them, and the
// hand edits of a group's approved timetable: drag, keyboard, a refused
// move, two pages on one group, the form on a phone. Runs before
// load-and-publish.test.mjs: it edits the approved odd week of ИСП-24-1
// (publishing one when the sample has none) and removes its lessons at the
// end, so that the other tests see no half-edited week.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { accessKey, api, launch, openPage, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A write with the access key.
async function authed(route, method, body) {
  const init = { method, headers: { Authorization: `Bearer ${accessKey}` } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  return api(route, init);
}

const group = { ID: 2, name: 'ИСП-24-1' };
const lessonsOf = async (id = group.ID) => (await api(`/api/timetable/group/${id}?parity=odd`)).body;
const versionOf = async (id = group.ID) => (await lessonsOf(id)).reduce((v, l) => Math.max(v, l.Version), 0);
const page4Group = '/timetable/?kind=group&id=2&parity=odd';

// The places (weekday, period) on Monday to Friday, periods 0 to 5, where
// moving `lesson` could be done.
async function* freePlacesFor(lesson, except = []) {
  const taken = new Set((await lessonsOf()).map((l) => `${l.Weekday}/${l.Period}`));
  for (const weekday of weekdays.slice(0, 5)) {
    for (let period = 0; period <= 5; period++) {
      const at = `${weekday}/${period}`;
      if (taken.has(at) || except.includes(at)) continue;
      const check = await authed('/api/timetable/move?check=1', 'POST',
        { ID: lesson.ID, Weekday: weekday, Period: period, Version: lesson.Version });
      if (check.status === 200) yield { weekday, period };
    }
  }
}

// The first of them; none when there is none.
async function freePlaceFor(lesson, except = []) {
  for await (const place of freePlacesFor(lesson, except)) return place;
  return null;
}

const cellOf = (page, { weekday, period }) => page.locator(`td[data-weekday="${weekday}"][data-period="${period}"]`);
const slotOf = (page, lesson) => page.locator(`.slot[data-id="${lesson.ID}"]`);
// Console lines of answers the page expects: a refused edit is a 409.
const unexpected = (problems) => problems.filter((p) => !p.includes('status of 409'));

before(async () => {
  // The sample's approved odd week of ИСП-24-1 when it has one; else odd
  // weeks of ИСП-24-1 alone, from a week the database gives, passing over a
  // seed whose week meets a stored lesson of another group.
  if ((await lessonsOf()).length >= 4) return;
  for (let seed = 1; seed <= 40; seed++) {
    const week = (await api(`/api/schedule/week?seed=${seed}`)).body;
    const days = week.Days.map((tables) => (tables ? tables.filter((t) => t.Group === group.name) : tables));
    const published = await authed('/api/schedule/publish', 'POST', { Days: days, Parity: 'odd' });
    if (published.status === 200 && (await lessonsOf()).length >= 4) return;
  }
  throw new Error('no week of ИСП-24-1 could be published');
});

after(async () => {
  for (const lesson of await lessonsOf()) {
    await authed(`/api/timetable/lesson/${lesson.ID}?version=${await versionOf()}`, 'DELETE');
  }
});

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
  // A Saturday period the teacher did not teach in this week.
  const free = [0, 1, 2, 3, 4, 5].find((p) => !marked.has(`saturday/${p}`));
  const byKeyboard = page.locator(`.unavailable-grid input[data-weekday="saturday"][data-period="${free}"]`);
  await byKeyboard.focus();
  await page.keyboard.press('Space');
  assert.equal(await byKeyboard.isChecked(), true);
  marked.add(`saturday/${free}`);
  await page.getByRole('button', { name: 'Сохранить недоступность' }).click();
  // Saved; the teacher's approved lessons in those periods, if any, are named (warn).
  await page.locator('.unavailable .status:is(.ok, .warn)').waitFor();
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

test('a lesson moves by drag and drop onto a free cell', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lesson = (await lessonsOf())[0];
  const target = await freePlaceFor(lesson);
  assert.ok(target, 'a free place for the lesson');
  await visit(page, page4Group);
  await slotOf(page, lesson).waitFor();
  await slotOf(page, lesson).dragTo(cellOf(page, target));
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  assert.match(await page.locator('.edit-tools .status').innerText(), /Занятие перенесено/);
  const moved = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([moved.Weekday, moved.Period], [target.weekday, target.period]);
  assert.equal(await cellOf(page, target).locator(`.slot[data-id="${lesson.ID}"]`).count(), 1);
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});

test('a lesson moves by the keyboard, the cell is checked before it is chosen, and the move is undone', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lesson = (await lessonsOf())[1];
  const target = await freePlaceFor(lesson);
  assert.ok(target, 'a free place for the lesson');
  await visit(page, page4Group);
  const slot = slotOf(page, lesson);
  await slot.focus();
  await page.keyboard.press('Enter');
  assert.match(await page.locator('.edit-tools .status').innerText(), /Выбрано/);
  const dx = weekdays.indexOf(target.weekday) - weekdays.indexOf(lesson.Weekday);
  const dy = target.period - lesson.Period;
  for (let i = 0; i < Math.abs(dx); i++) await page.keyboard.press(dx > 0 ? 'ArrowRight' : 'ArrowLeft');
  for (let i = 0; i < Math.abs(dy); i++) await page.keyboard.press(dy > 0 ? 'ArrowDown' : 'ArrowUp');
  // The target is asked about before anything is written.
  await page.locator(`td[data-weekday="${target.weekday}"][data-period="${target.period}"]:is(.target-ok, .target-warn)`).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.dataset.weekday), target.weekday);
  assert.equal((await lessonsOf()).find((l) => l.ID === lesson.ID).Period, lesson.Period, 'nothing written yet');
  await page.keyboard.press('Enter');
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  // The keyboard stays on the lesson it moved.
  assert.equal(await page.evaluate(() => document.activeElement?.dataset?.id), String(lesson.ID));
  let now = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([now.Weekday, now.Period], [target.weekday, target.period]);

  await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
  await page.locator('.edit-tools .status.ok', { hasText: 'Правка отменена' }).waitFor();
  now = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([now.Weekday, now.Period, now.IDClassroom], [lesson.Weekday, lesson.Period, lesson.IDClassroom]);
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});

test('a refused move shows what it collides with, before the drop and after it, and writes nothing', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lessons = await lessonsOf();
  const lesson = lessons[0];
  // ТМ-24-1 takes the lesson's room at a place where both groups are free.
  const other = (await api('/api/teachingload/group/4')).body[0];
  let place = null;
  let added = null;
  for await (const free of freePlacesFor(lesson)) {
    const body = { IDGroup: 4, IDSubject: other.IDSubject, Weekday: free.weekday, Period: free.period,
      IDClassroom: lesson.IDClassroom, Parity: 'odd', Version: await versionOf(4) };
    let answer = await authed('/api/timetable/add', 'POST', body);
    // A group whose lessons were all removed tells its version on refusal.
    if (answer.status === 409 && answer.body.Version !== undefined) {
      answer = await authed('/api/timetable/add', 'POST', { ...body, Version: answer.body.Version });
    }
    if (answer.status === 200) {
      [place, added] = [free, answer];
      break;
    }
  }
  assert.ok(place, 'a place where ТМ-24-1 can take the room');
  const blocker = added.body.IDs[0];

  await visit(page, page4Group);
  await slotOf(page, lesson).click();
  await cellOf(page, place).hover();
  await page.locator(`td[data-weekday="${place.weekday}"][data-period="${place.period}"].target-refused`).waitFor();
  const conflicts = page.locator('ul.conflicts li');
  await conflicts.first().waitFor();
  assert.match(await conflicts.first().innerText(), /гр\. ТМ-24-1/);
  assert.match(await page.locator('.edit-tools .status.error').innerText(), /нельзя — аудитория .* уже занята /);
  // The reason is in the window, not below the grid.
  const box = await page.locator('.edit-tools .status.error').boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= page.viewportSize().height, `the reason is drawn at y=${box?.y}`);
  await cellOf(page, place).click();
  await page.locator('.edit-tools .status.error', { hasText: 'Нельзя' }).waitFor();
  assert.ok(await page.locator('ul.conflicts li').count() > 0);
  assert.equal(await cellOf(page, place).evaluate((c) => c.classList.contains('target-refused')), true);
  assert.doesNotMatch(await page.locator('#timetable').innerText(), /\bnull\b/);
  // Out of the grid, so that no other cell is asked about meanwhile.
  await page.mouse.move(2, 2);
  await shoot(page, 'refused-move', { fullPage: true });
  const still = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([still.Weekday, still.Period], [lesson.Weekday, lesson.Period]);
  assert.equal((await authed(`/api/timetable/lesson/${blocker}?version=${await versionOf(4)}`, 'DELETE')).status, 200);
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});

test('of two pages editing one group, the second is told, reloads and shows the first one\'s change', async () => {
  const first = await openPage(browser.context);
  const second = await openPage(browser.context);
  await useAccessKey(first.page);
  const [moving, other] = await lessonsOf();
  const target = await freePlaceFor(moving);
  const otherTarget = await freePlaceFor(other, [`${target.weekday}/${target.period}`]);
  assert.ok(target && otherTarget);
  await visit(first.page, page4Group);
  await visit(second.page, page4Group);
  await slotOf(first.page, moving).dragTo(cellOf(first.page, target));
  await first.page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();

  // The second page still shows the old day; its next edit is told.
  await slotOf(second.page, other).click();
  await cellOf(second.page, otherTarget).hover();
  const told = second.page.locator('.edit-tools .status.error', { hasText: 'изменили в другом окне' });
  await told.waitFor();
  await shoot(second.page, 'edit-changed-elsewhere');
  assert.equal(await cellOf(second.page, target).locator(`.slot[data-id="${moving.ID}"].changed`).count(), 1);
  // Having reloaded, it can edit again.
  await slotOf(second.page, other).dragTo(cellOf(second.page, otherTarget));
  await second.page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  const now = (await lessonsOf()).find((l) => l.ID === other.ID);
  assert.deepEqual([now.Weekday, now.Period], [otherTarget.weekday, otherTarget.period]);
  assert.deepEqual(unexpected(first.problems), []);
  assert.deepEqual(unexpected(second.problems), []);
  await first.page.close();
  await second.page.close();
});

test('on a phone the same edits go through the form', async () => {
  const { page, problems } = await openPage(browser.context);
  await page.setViewportSize({ width: 390, height: 844 });
  await useAccessKey(page);
  const lesson = (await lessonsOf())[2];
  const target = await freePlaceFor(lesson);
  assert.ok(target);
  await visit(page, page4Group);
  const form = page.locator('form.edit-form');
  assert.equal(await form.isVisible(), true, 'the form is open on a narrow screen');
  assert.equal(await page.locator('.drag-hint').isVisible(), false);
  await form.getByLabel('Правка').selectOption('move');
  await form.getByLabel('Занятие', { exact: true }).selectOption(String(lesson.ID));
  await form.getByLabel('День').selectOption(target.weekday);
  await form.getByLabel('Занятие №').selectOption(String(target.period));
  await form.getByRole('button', { name: 'Проверить' }).click();
  await page.locator('.edit-tools .status', { hasText: 'Можно' }).waitFor();
  await form.getByRole('button', { name: 'Применить' }).click();
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();
  const moved = (await lessonsOf()).find((l) => l.ID === lesson.ID);
  assert.deepEqual([moved.Weekday, moved.Period], [target.weekday, target.period]);
  await shoot(page, 'edit-phone', { fullPage: true });

  // A lesson removed (the page asks first) and added again through the form.
  await page.locator('form.edit-form').getByLabel('Правка').selectOption('remove');
  await page.locator('form.edit-form').getByLabel('Занятие', { exact: true }).selectOption(String(lesson.ID));
  page.once('dialog', (dialog) => dialog.accept());
  await page.locator('form.edit-form').getByRole('button', { name: 'Применить' }).click();
  await page.locator('.edit-tools .status.ok', { hasText: 'удалено' }).waitFor();
  assert.equal((await lessonsOf()).some((l) => l.ID === lesson.ID), false);
  await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
  await page.locator('.edit-tools .status.ok', { hasText: 'возвращено' }).waitFor();
  const back = (await lessonsOf()).find((l) => l.IDSubject === lesson.IDSubject && l.Weekday === target.weekday &&
    l.Period === target.period);
  assert.ok(back, 'the removed lesson is back in its place');
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});

test('Delete asks first; undo puts back what the edits took away, several deep, after a reload, where the rules now refuse it', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lessons = await lessonsOf();
  const removed = lessons[lessons.length - 1];
  const moving = lessons.find((l) => l.ID !== removed.ID && l.IDTeacher !== removed.IDTeacher) || lessons[0];
  // Edits of the earlier tests are undoable too: this one starts afresh.
  await page.evaluate(() => localStorage.removeItem('timetable.undo.2/odd'));
  await visit(page, page4Group);

  // Said no: nothing is removed.
  page.once('dialog', (dialog) => dialog.dismiss());
  await slotOf(page, removed).focus();
  await page.keyboard.press('Delete');
  await page.waitForTimeout(300);
  assert.ok((await lessonsOf()).some((l) => l.ID === removed.ID), 'kept when the planner says no');
  // Said yes: removed.
  page.once('dialog', (dialog) => dialog.accept());
  await slotOf(page, removed).focus();
  await page.keyboard.press('Delete');
  await page.locator('.edit-tools .status.ok', { hasText: 'Занятие удалено' }).waitFor();
  assert.equal((await lessonsOf()).some((l) => l.ID === removed.ID), false);

  const target = await freePlaceFor((await lessonsOf()).find((l) => l.ID === moving.ID));
  assert.ok(target, 'a free place for the second edit');
  await slotOf(page, moving).dragTo(cellOf(page, target));
  await page.locator('.edit-tools .status.ok, .edit-tools .status.warn').waitFor();

  // The removed lesson's teacher is now marked unavailable in its place:
  // adding it anew would be refused, but an undo puts it back.
  const unavailable = [{ Weekday: removed.Weekday, Period: removed.Period }];
  assert.equal((await authed(`/api/unavailability/teacher/${removed.IDTeacher}`, 'PUT', unavailable)).status, 200);
  try {
    await visit(page, page4Group);
    assert.match(await page.locator('.edit-tools').innerText(), /Можно отменить правок: 2/);
    await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
    await page.locator('.edit-tools .status.ok', { hasText: 'Правка отменена' }).waitFor();
    const back = (await lessonsOf()).find((l) => l.ID === moving.ID);
    assert.deepEqual([back.Weekday, back.Period, back.IDClassroom], [moving.Weekday, moving.Period, moving.IDClassroom]);

    await page.getByRole('button', { name: 'Отменить последнюю правку' }).click();
    await page.locator('.edit-tools .status', { hasText: 'занятие возвращено' }).waitFor();
    const restored = (await lessonsOf()).find((l) => l.Weekday === removed.Weekday && l.Period === removed.Period &&
      l.Half === removed.Half);
    assert.ok(restored, 'the removed lesson is back in its place');
    assert.deepEqual([restored.IDSubject, restored.IDTeacher, restored.IDClassroom],
      [removed.IDSubject, removed.IDTeacher, removed.IDClassroom]);
    assert.equal(await page.getByRole('button', { name: 'Отменить последнюю правку' }).isDisabled(), true);
  } finally {
    await authed(`/api/unavailability/teacher/${removed.IDTeacher}`, 'PUT', []);
  }
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});

test('a whole day is marked unavailable with one click, and the approved lessons it falls on are named', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  const lesson = (await lessonsOf())[0];
  await visit(page, `/teachercard/?id=${lesson.IDTeacher}`);
  await page.locator('.unavailable-grid').waitFor();
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  const day = { monday: 'Понедельник', tuesday: 'Вторник', wednesday: 'Среда', thursday: 'Четверг', friday: 'Пятница',
    saturday: 'Суббота' }[lesson.Weekday];
  await page.getByRole('button', { name: `Весь день: ${day}` }).click();
  assert.equal(await page.locator(`.unavailable-grid input[data-weekday="${lesson.Weekday}"]:checked`).count(), 11);
  await page.getByRole('button', { name: '4 пара во все дни' }).click();
  assert.equal(await page.locator('.unavailable-grid input[data-period="3"]:checked').count(), 6);
  try {
    await page.getByRole('button', { name: 'Сохранить недоступность' }).click();
    const said = page.locator('.unavailable .status.warn');
    await said.waitFor();
    assert.match(await said.innerText(), new RegExp(`утверждённые занятия[\\s\\S]*${day}, ${lesson.Period + 1} пара — ${lesson.Subject}, гр\\. ${group.name}`));
  } finally {
    await authed(`/api/unavailability/teacher/${lesson.IDTeacher}`, 'PUT', []);
  }
  assert.deepEqual(unexpected(problems), []);
  await page.close();
});
