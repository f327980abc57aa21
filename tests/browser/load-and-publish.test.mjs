// From the teaching load to a published timetable, in a real browser
// against the server and the sample college. Runs before pages.test.mjs,
// whose last test stops the database; it publishes for even weeks only and
// removes the load line it adds, so the sample stays as those tests expect.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { api, launch, openPage, screenshots, shoot, useAccessKey, visit } from './support.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const red = 'rgb(168, 38, 27)';

test('a load line entered through the page is checked, stored with its weekly lessons and shown on the group card', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await visit(page, '/load/');
  const form = page.locator('#load form');
  await form.getByLabel('Группа', { exact: true }).selectOption({ label: 'ИСП-24-1' });
  await form.getByLabel('Дисциплина').selectOption({ label: 'История (Ист)' });
  await form.getByLabel('Преподаватель').selectOption({ label: 'Козлова Марина Владимировна' });
  await form.getByLabel('Семестр').selectOption({ label: '№ 2 (22 нед.)' });
  await form.getByLabel('Форма аттестации').selectOption({ label: 'Зачёт' });
  // No hours: the server names the field, and the form marks it.
  await form.getByLabel('Часов').fill('0');
  await form.getByRole('button', { name: 'Добавить' }).click();
  await page.locator('#load output.answer.error').waitFor();
  assert.match(await page.locator('#load output.answer').innerText(), /Число часов должно быть больше нуля/);
  assert.equal(await form.getByLabel('Часов').getAttribute('aria-invalid'), 'true');

  await form.getByLabel('Часов').fill('88');
  await form.getByRole('button', { name: 'Добавить' }).click();
  await page.locator('#load output.answer.ok').waitFor();
  const row = page.locator('#load tbody tr', { hasText: 'История' }).filter({ hasText: 'ИСП-24-1' });
  await row.waitFor();
  // 88 hours over 22 weeks, halved: 2 lessons a week.
  assert.match(await row.innerText(), /ИСП-24-1\s+История \(Ист\)\s+Козлова Марина Владимировна\s+№ 2 \(22 нед\.\)\s+Зачёт\s+88\s+2/);
  await shoot(page, 'load');

  const stored = (await api('/api/teachingload/group/2')).body.find((l) => l.IDSubject === 9);
  assert.equal(stored.WeeklyLessons, 2);
  await visit(page, `/groupcard/?id=2`);
  await page.locator('#card h2').waitFor();
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  assert.match(await page.locator('#card').innerText(), /Нагрузка группы[\s\S]*История[\s\S]*Всего занятий в неделю: \d+/);
  // The browser reports the refused write itself; nothing else went wrong.
  assert.deepEqual(problems.filter((p) => !p.includes('status of 422')), []);
  await page.close();
});

test('a generated week shows what it left unplaced, in red with the reason, and is published for even weeks', async () => {
  const { page, problems } = await openPage(browser.context);
  await useAccessKey(page);
  await visit(page, '/schedule/');
  await page.getByRole('button', { name: 'Сгенерировать неделю' }).click();
  await page.locator('.day-grid').first().waitFor();
  // The sample's company practice (УП) is outside the weekly grid: it never
  // gets a lesson, and is listed apart as such, both halves on one line, not
  // in red as a lesson missing.
  const practice = page.locator('#unplaced .outside-lessons tbody tr', { hasText: 'УП' }).filter({ hasText: 'ИСП-23-1' });
  await practice.waitFor();
  assert.match(await practice.innerText(), /ИСП-23-1 \(подгр\. А и Б\)\s+УП\s+Кузнецов И\.П\.\s+вне сетки \(2\)/);
  assert.notEqual(await practice.locator('td').first().evaluate((td) => getComputedStyle(td).color), red);
  if (screenshots) await page.locator('#unplaced').screenshot({ path: join(screenshots, 'unplaced.png') });

  await page.getByRole('button', { name: 'Опубликовать…' }).click();
  const dialog = page.locator('#publish-dialog');
  await dialog.getByLabel('чётные', { exact: true }).check();
  await page.waitForFunction(() => /будет заменено|пока нет/.test(document.getElementById('publish-replaces').textContent));
  // Every group has an approved even week in the sample: the dialog says how many lessons it replaces.
  let approved = 0;
  for (const group of (await api('/api/group/')).body) {
    approved += (await api(`/api/timetable/group/${group.ID}?parity=even`)).body.length;
  }
  assert.ok(approved > 0);
  assert.match(await dialog.locator('#publish-replaces').innerText(),
    new RegExp(`ССА-23-1.*чётных неделях \\(занятий: ${approved}\\) будет заменено`));
  await dialog.getByRole('button', { name: 'Опубликовать' }).click();
  await page.locator('#schedule-status.ok').waitFor();
  const done = await page.locator('#schedule-status').innerText();
  const [, groups, lessons] = done.match(/групп (\d+), занятий (\d+)/);
  assert.equal(Number(groups), (await api('/api/group/')).body.length);

  // What the views give back is the week on screen, lesson for lesson.
  const week = await page.evaluate(() => JSON.parse(localStorage.getItem('timetable.week')).days);
  let stored = 0;
  for (const group of (await api('/api/group/')).body) {
    const answer = (await api(`/api/timetable/group/${group.ID}?parity=even`)).body;
    stored += answer.length;
    for (const lesson of answer) {
      const day = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'].indexOf(lesson.Weekday);
      const row = week[day].find((t) => t.Group === group.Groupnumber).Table[lesson.Period];
      const half = lesson.Half === 'B' ? 1 : 0;
      assert.equal(row.Subject[half], lesson.Subject);
      assert.equal(row.Teacher[half], lesson.Teacher);
      assert.equal(row.Cabinet[half], lesson.Room);
    }
  }
  assert.equal(stored, Number(lessons));
  assert.deepEqual(problems, []);
  await page.close();
});

test('a teacher opens their own week, a room and a day show theirs, and each prints on one A4 sheet', async () => {
  const { page, problems } = await openPage(browser.context);
  const teacher = (await api('/api/teacher/3')).body;
  const expected = (await api(`/api/timetable/teacher/${teacher.ID}?parity=even`)).body;
  assert.ok(expected.length > 0);

  await visit(page, '/timetable/');
  await page.getByRole('button', { name: 'Моё расписание' }).click();
  await page.getByLabel('Преподаватель', { exact: true }).selectOption({ label: 'Попова Елена Викторовна' });
  await page.getByLabel('Неделя').selectOption({ label: 'чётная' });
  await page.locator('.week-grid').waitFor();
  await page.waitForFunction(() => !document.querySelector('.status.loading:not([hidden])'));
  assert.match(await page.locator('#timetable h2').innerText(), /Преподаватель Попова Елена Викторовна — чётная неделя/);
  assert.equal(await page.locator('.week-grid .slot').count(), expected.length);
  const first = expected[0];
  const cell = page.locator('.week-grid tbody tr').nth(first.Period).locator('td').nth(
    ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'].indexOf(first.Weekday));
  assert.match(await cell.innerText(), new RegExp(`${first.Subject}[\\s\\S]*гр\\. ${first.Group}[\\s\\S]*ауд\\. ${first.Room}`));
  await shoot(page, 'teacher-week', { fullPage: true });

  // The choice is remembered: «Моё расписание» opens it again.
  await visit(page, '/timetable/?kind=group');
  await page.getByRole('button', { name: 'Моё расписание' }).click();
  await page.locator('#timetable h2', { hasText: 'Попова' }).waitFor();

  // Printed: no controls, the grid on one landscape A4 page.
  await visit(page, `/timetable/?kind=teacher&id=${teacher.ID}&parity=even`);
  await page.locator('.week-grid').waitFor();
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('.toolbar').isVisible(), false);
  assert.equal(await page.locator('header.site').isVisible(), false);
  assert.equal(await page.locator('.week-grid').isVisible(), true);
  // The PDF is printed with the print style (still emulated here), on the
  // sheet the page's own @page rule asks for.
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: false })).toString('latin1');
  assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one sheet');
  assert.match(pdf, /\/MediaBox\s*\[\s*0 0 841\.9\d* 59[45]\.\d+\s*\]/, 'A4 landscape');
  await page.emulateMedia({ media: 'screen' });

  const room = (await api('/api/classroom/')).body.find((c) => c.Name === '101');
  const inRoom = (await api(`/api/timetable/room/${room.ID}?parity=even`)).body;
  await page.getByLabel('Показать', { exact: true }).selectOption({ label: 'аудиторию' });
  await page.getByLabel('Аудитория', { exact: true }).selectOption({ label: '101' });
  await page.locator('#timetable h2', { hasText: 'Аудитория 101' }).waitFor();
  assert.equal(await page.locator('.week-grid .slot').count(), inRoom.length);
  assert.ok(inRoom.length > 0);

  await page.getByLabel('Показать', { exact: true }).selectOption({ label: 'весь колледж за день' });
  await page.getByLabel('День', { exact: true }).selectOption({ label: 'Понедельник' });
  await page.locator('#timetable h2', { hasText: 'Понедельник' }).waitFor();
  const monday = (await api('/api/timetable/day/monday?parity=even')).body;
  assert.equal(await page.locator('.week-grid.day tbody tr').count(), new Set(monday.map((l) => l.Group)).size);
  assert.deepEqual(problems, []);
  await page.close();
});

// The densest week a teacher can have, every period of both weeks with a
// different group and a long subject, served in place of the stored one:
// printed, it still fits one landscape A4 sheet.
test('a teacher busy in every period of both weeks still prints on one A4 sheet', async () => {
  const { page, problems } = await openPage(browser.context);
  const week = [];
  for (const [d, weekday] of ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'].entries()) {
    for (let period = 0; period <= 10; ++period) {
      for (const [p, parity] of ['odd', 'even'].entries()) {
        week.push({ ID: week.length + 1, Weekday: weekday, Period: period, Timestart: '08:30', Timeend: '10:00',
          Half: period % 2 ? 'A' : '', Parity: parity, IDGroup: p + 1, Group: p ? 'ИСП-24-1' : 'ТМ-24-1',
          IDSubject: d + 1, Subject: 'Основы алгоритмизации и программирования', IDTeacher: 3,
          Teacher: 'Елена П.В.', IDClassroom: 1, Room: '101', Version: 1 });
      }
    }
  }
  await page.route('**/api/timetable/teacher/3*', (route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify(week) }));
  await visit(page, '/timetable/?kind=teacher&id=3');
  await page.locator('.week-grid').waitFor();
  assert.equal(await page.locator('.week-grid .slot').count(), week.length);
  await page.emulateMedia({ media: 'print' });
  const pdf = (await page.pdf({ preferCSSPageSize: true, printBackground: false })).toString('latin1');
  assert.equal((pdf.match(/\/Type\s*\/Page[^s]/g) || []).length, 1, 'one sheet');
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the approved timetable downloads as a workbook with a sheet per teacher', async () => {
  const { page } = await openPage(browser.context);
  await visit(page, '/timetable/?kind=teacher&id=3&parity=even');
  const [download] = await Promise.all([page.waitForEvent('download'),
    page.getByRole('link', { name: 'Книга Excel по преподавателям' }).click()]);
  assert.equal(download.suggestedFilename(), 'stored-timetable.xlsx');
  // openpyxl goes by the file's extension.
  const path = join(mkdtempSync(join(tmpdir(), 'timetable-workbook-')), 'stored-timetable.xlsx');
  await download.saveAs(path);
  assert.equal(readFileSync(path).subarray(0, 2).toString('latin1'), 'PK');
  const read = execFileSync('/usr/bin/python3', ['-c', `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book['Елена П.В.']
print(json.dumps({"sheets": book.sheetnames, "title": sheet.cell(1, 1).value,
                  "cells": [c for row in sheet.iter_rows(values_only=True) for c in row if c]}))
`, path]);
  rmSync(dirname(path), { recursive: true, force: true });
  const workbook = JSON.parse(read.toString());
  assert.ok(workbook.sheets.length > 1);
  assert.equal(workbook.title, 'Преподаватель Елена П.В.');
  assert.ok(workbook.cells.includes('Чётная неделя'));
  const lesson = (await api('/api/timetable/teacher/3?parity=even')).body[0];
  assert.ok(workbook.cells.some((c) => String(c).startsWith(`${lesson.Subject}`) && String(c).includes(lesson.Group)));
  await page.close();
});

test('a load line is deleted through the page', async () => {
  const { page } = await openPage(browser.context);
  await useAccessKey(page);
  // At 1366 px «Удалить» is whole, not cut off by the table's box.
  await page.setViewportSize({ width: 1366, height: 900 });
  await visit(page, '/load/');
  const [button, box] = await page.evaluate(() => [
    document.querySelector('#load tbody tr td.actions button:last-of-type').getBoundingClientRect().right,
    document.querySelector('#load .table-wrap').getBoundingClientRect().right]);
  assert.ok(button <= box, `«Удалить» ends at ${button}, its box at ${box}`);
  page.once('dialog', (dialog) => dialog.accept());
  const row = page.locator('#load tbody tr', { hasText: 'История' }).filter({ hasText: 'ИСП-24-1' });
  await row.getByRole('button', { name: /Удалить/ }).click();
  await page.locator('#load output.answer.ok', { hasText: 'запись удалена' }).waitFor();
  await row.waitFor({ state: 'detached' });
  assert.equal((await api('/api/teachingload/group/2')).body.some((l) => l.IDSubject === 9), false);
  await page.close();
});
