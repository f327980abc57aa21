// A generated week: kept in the browser so that the cards can show it, and
// drawn as one grid per day for one group (halves A and B). Periods are
// stored and sent from 0 and shown to staff from 1, as they count them
// («1 пара»); a week's shape (/api/schedule/shape) says which days and
// periods are drawn.
import { h, dayNames, teacherName, weekdayKeys } from './dom.js';

const weekKey = 'timetable.week';
export const periods = 11;

// `extra` keeps what came with the week: its seed and unplaced lessons.
export function saveWeek(days, extra = {}) {
  const saved = { generated: new Date().toISOString(), days, ...extra };
  try {
    localStorage.setItem(weekKey, JSON.stringify(saved));
  } catch {
    // A full storage only costs the cards their copy of the week.
  }
  return saved;
}

export function savedWeek() {
  try {
    const saved = JSON.parse(localStorage.getItem(weekKey) || 'null');
    return saved && Array.isArray(saved.days) ? saved : null;
  } catch {
    return null;
  }
}

// The answer of the generator is seven lists (Monday … Saturday, Sunday),
// null where a day has no tables. Answers [{day, tables}] in that order.
export function daysOf(week) {
  return week.map((tables) => tables || []).map((tables, i) => ({ day: (i + 1) % 7, tables }));
}

export function groupNames(week) {
  const names = new Set();
  for (const { tables } of daysOf(week)) for (const table of tables) names.add(table.Group);
  return [...names].sort((a, b) => a.localeCompare(b, 'ru', { numeric: true }));
}

function half(row, i) {
  return { subject: row.Subject?.[i] || '', teacher: row.Teacher?.[i] || '', room: row.Cabinet?.[i] || '' };
}

function wholeGroup(row) {
  const a = half(row, 0);
  const b = half(row, 1);
  return a.subject !== '' && a.subject === b.subject && a.teacher === b.teacher && a.room === b.room;
}

export function lessonCount(table) {
  let count = 0;
  for (const row of table.Table || []) {
    if (wholeGroup(row)) count += 1;
    else count += (half(row, 0).subject ? 1 : 0) + (half(row, 1).subject ? 1 : 0);
  }
  return count;
}

// `teacherIds` maps the teacher names of the week to their IDs, so that a
// lesson shows its teacher as staff write the name.
function lessonCell(lesson, teacherIds, attributes = {}) {
  if (!lesson.subject) return h('td', { ...attributes, class: 'free' }, h('span', { class: 'visually-hidden' }, 'нет занятия'));
  return h('td', { ...attributes, class: 'lesson' },
    h('span', { class: 'subject' }, lesson.subject),
    h('span', { class: 'teacher' }, teacherName(teacherIds[lesson.teacher], lesson.teacher)),
    h('span', { class: 'room' }, lesson.room ? `ауд. ${lesson.room}` : ''));
}

// The number staff know a stored period `p` by.
export function periodLabel(p) {
  return String(p + 1);
}

// The periods a day's grid shows: those the shape holds on `day` (0 Sunday
// … 6 Saturday) and any that holds a lesson all the same; every period
// without a shape.
function periodsShown(day, table, shape) {
  const all = [...Array(periods).keys()];
  if (!shape || !Array.isArray(shape.Days)) return all;
  const open = new Set(shape.Days.find((d) => d.Weekday === weekdayKeys[day - 1])?.Periods ?? []);
  return all.filter((p) => open.has(p) || lessonCount({ Table: [table.Table?.[p] || {}] }) > 0);
}

// Whether the shape has lessons on `day` at all (every day without a shape).
function dayOpen(day, shape) {
  if (!shape || !Array.isArray(shape.Days)) return true;
  return shape.Days.some((d) => d.Weekday === weekdayKeys[day - 1] && d.Periods.length > 0);
}

function bellText(bells, period) {
  const bell = bells[period];
  return bell ? `${bell.Timestart}–${bell.Timeend}` : '';
}

// One day's grid of one group: the periods of the day's shape.
export function dayGrid(day, table, bells, shape = null, teacherIds = {}) {
  const rows = [];
  for (const p of periodsShown(day, table, shape)) {
    const row = table.Table?.[p] || {};
    const head = h('th', { scope: 'row' }, h('span', { class: 'period' }, periodLabel(p)), h('span', { class: 'bell' }, bellText(bells, p)));
    if (wholeGroup(row)) rows.push(h('tr', {}, head, lessonCell(half(row, 0), teacherIds, { colspan: 2 })));
    else rows.push(h('tr', {}, head, lessonCell(half(row, 0), teacherIds), lessonCell(half(row, 1), teacherIds)));
  }
  return h('table', { class: 'day-grid' },
    h('caption', {}, dayNames[day]),
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Пара'), h('th', { scope: 'col' }, 'Подгруппа А'), h('th', { scope: 'col' }, 'Подгруппа Б'))),
    h('tbody', {}, rows));
}

// Every day of the week that has a table for the group, as grids side by
// side: a day the shape closes, and Sunday, only when it holds lessons.
export function groupWeek(week, groupName, bells, shape = null, teacherIds = {}) {
  const grids = [];
  let total = 0;
  for (const { day, tables } of daysOf(week)) {
    const table = tables.find((t) => t.Group === groupName);
    if (!table) continue;
    const count = lessonCount(table);
    if (count === 0 && (day === 0 || !dayOpen(day, shape))) continue;
    total += count;
    grids.push(dayGrid(day, table, bells, shape, teacherIds));
  }
  return h('section', { class: 'group-week', 'aria-label': `Группа ${groupName}` },
    h('h3', {}, `Группа ${groupName}`, h('span', { class: 'total' }, ` — занятий за неделю: ${total}`)),
    h('div', { class: 'days' }, grids));
}

// The lessons of one teacher: [{day, period, group, subject, room}].
export function teacherLessons(week, teacherName) {
  const lessons = [];
  for (const { day, tables } of daysOf(week)) {
    for (const table of tables) {
      (table.Table || []).forEach((row, period) => {
        const seen = new Set();
        for (const i of [0, 1]) {
          const lesson = half(row, i);
          if (!lesson.subject || lesson.teacher !== teacherName) continue;
          const key = `${lesson.subject}|${lesson.room}`;
          if (seen.has(key)) continue;
          seen.add(key);
          const halfName = wholeGroup(row) ? '' : (i === 0 ? ' (подгр. А)' : ' (подгр. Б)');
          lessons.push({ day, period, group: table.Group + halfName, subject: lesson.subject, room: lesson.room });
        }
      });
    }
  }
  return lessons;
}

// Bell rows in order: element p is the time of period p.
export function bellsInOrder(lessons) {
  return [...lessons].sort((a, b) => a.ID - b.ID);
}
