// The approved (published) timetable of one group, teacher or room, or of
// the whole college for one day, as a grid to read, print on A4 or download.
import { errorText, getList, getObject } from './api.js';
import { h, setStatus, withLoading, fullName, dayNames, weekdayKeys, pager, rememberTeachers, teacherName } from './dom.js';
import { editorData, groupEditor } from './edit.js';
import { readOnly, readOnlyNote } from './access.js';
import { withDates } from './dated.js';

const kindSelect = document.getElementById('kind');
const whichSelect = document.getElementById('which');
const whichLabel = document.getElementById('which-label');
const paritySelect = document.getElementById('parity');
const mineButton = document.getElementById('mine');
const printButton = document.getElementById('print');
const workbookLinks = { group: document.getElementById('workbook-groups'), teacher: document.getElementById('workbook-teachers') };
const status = document.getElementById('timetable-status');
const view = document.getElementById('timetable');
const mineKey = 'timetable.me';

const kinds = {
  group: { label: 'Группа', title: (r) => `Группа ${r.Groupnumber}`, name: (r) => r.Groupnumber },
  teacher: { label: 'Преподаватель', title: (r) => `Преподаватель ${fullName(r)}`, name: fullName },
  room: { label: 'Аудитория', title: (r) => `Аудитория ${r.Name}`, name: (r) => r.Name },
  day: { label: 'День', title: (r) => `${r.name} — весь колледж`, name: (r) => r.name },
};
const parityTitles = { '': 'чётная и нечётная недели', odd: 'нечётная неделя', even: 'чётная неделя' };
const days = weekdayKeys.map((key, i) => ({ ID: key, key, name: dayNames[i + 1] }));

let lists = null;
// The week's shape, as the server plans it: weekday -> the set of periods
// that may hold a lesson; null when it could not be read (every period is
// then drawn as before).
let shape = null;

function shapeOf(answer) {
  if (!Array.isArray(answer?.Days)) return null;
  return new Map(answer.Days.map((day) => [day.Weekday, new Set(day.Periods || [])]));
}

// A period of a day that the shape does not hold.
const closed = (weekday, period) => Boolean(shape) && !shape.get(weekday)?.has(period);

// Periods are numbered from 1 for staff: stored period 0 is «1 пара».
const periodName = (period) => String(period + 1);

function remembered() {
  try {
    return localStorage.getItem(mineKey) || '';
  } catch {
    return '';
  }
}

function remember(id) {
  try {
    localStorage.setItem(mineKey, id);
  } catch {
    // Only the convenience is lost.
  }
}

function listOf(kind) {
  const list = kind === 'day' ? days : lists[kind];
  const name = kinds[kind].name;
  return kind === 'day' ? list : [...list].sort((a, b) => name(a).localeCompare(name(b), 'ru', { numeric: true }));
}

function fillWhich(kind, wanted) {
  whichLabel.textContent = kinds[kind].label;
  const list = listOf(kind);
  whichSelect.replaceChildren(h('option', { value: '' }, '— выберите —'),
    ...list.map((r) => h('option', { value: r.ID }, kinds[kind].name(r))));
  whichSelect.value = list.some((r) => String(r.ID) === String(wanted)) ? String(wanted) : '';
  whichSelect.disabled = false;
}

// A lesson published for both parities shows once, without a mark; any
// other lesson says its parity when both are shown.
function merged(lessons, parity) {
  if (parity) return lessons.map((l) => ({ ...l, both: false }));
  const key = (l) => [l.Weekday, l.Period, l.IDGroup, l.Half, l.IDSubject, l.IDTeacher, l.IDClassroom].join('|');
  const seen = new Map();
  for (const lesson of lessons) {
    const k = key(lesson);
    const found = seen.get(k);
    if (found && found.Parity !== lesson.Parity) found.both = true;
    else if (!found) seen.set(k, { ...lesson, both: false });
  }
  return [...seen.values()];
}

// One lesson in a cell: its subject, then what the view does not say
// already (the group, the half, the teacher, the room) and its parity.
function lessonBlock(lesson, kind) {
  const half = lesson.Half ? `подгр. ${lesson.Half === 'A' ? 'А' : 'Б'}` : '';
  const group = `гр. ${lesson.Group}`;
  const teacher = teacherName(lesson.IDTeacher, lesson.Teacher) || 'преподаватель не указан';
  const room = `ауд. ${lesson.Room}`;
  const details = {
    group: [half, teacher, room],
    day: [half, teacher, room],
    teacher: [group, half, room],
    room: [group, half, teacher],
  }[kind].filter(Boolean);
  const parity = paritySelect.value || lesson.both ? '' : (lesson.Parity === 'even' ? 'чётная неделя' : 'нечётная неделя');
  return h('div', { class: 'slot', dataset: { id: String(lesson.ID) } },
    h('span', { class: 'subject' }, lesson.Subject),
    h('span', { class: 'detail' }, details.join(', ')),
    parity ? h('span', { class: 'parity' }, parity) : null);
}

function lastPeriod(lessons) {
  return Math.max(5, ...lessons.map((l) => l.Period));
}

function timeOf(lessons, period) {
  const lesson = lessons.find((l) => l.Period === period && l.Timestart);
  return lesson ? `${lesson.Timestart}–${lesson.Timeend}` : '';
}

// The days and periods a grid draws: those the week's shape holds, and any
// where a lesson stands (one published before the shape changed). Without
// the shape, Monday to Saturday and the periods up to the last lesson (a
// group being edited: every period, so that a lesson can go to any).
function frameOf(lessons, allPeriods = false) {
  const periods = new Set(lessons.map((l) => l.Period));
  if (shape) {
    for (const held of shape.values()) for (const p of held) periods.add(p);
  } else {
    for (let p = 0; p <= (allPeriods ? 10 : lastPeriod(lessons)); p++) periods.add(p);
  }
  const days = weekdayKeys.filter((day) => !shape || shape.get(day)?.size > 0 || lessons.some((l) => l.Weekday === day));
  return { days, periods: [...periods].sort((a, b) => a - b) };
}

// Periods down, the teaching days across.
function weekGrid(lessons, kind, allPeriods = false) {
  const frame = frameOf(lessons, allPeriods);
  const rows = [];
  for (const p of frame.periods) {
    rows.push(h('tr', {},
      h('th', { scope: 'row' }, h('span', { class: 'period' }, periodName(p)), h('span', { class: 'bell' }, timeOf(lessons, p))),
      frame.days.map((day) => {
        const here = lessons.filter((l) => l.Weekday === day && l.Period === p);
        const shut = closed(day, p);
        const cell = { dataset: { weekday: day, period: String(p) } };
        if (here.length) return h('td', { class: shut ? 'lesson closed' : 'lesson', ...cell }, here.map((l) => lessonBlock(l, kind)));
        // A period the week does not have on that day: not a free slot.
        return shut ? h('td', { class: 'closed', ...cell }, h('span', { class: 'closed-mark', title: 'Занятий в это время нет' }, '—'))
          : h('td', { class: 'free', ...cell });
      })));
  }
  // A teacher's or a room's week with two lessons in a period (both weeks
  // shown) is dense: printed, each lesson keeps to two lines so that the
  // week fits one sheet. Every other week wraps and shows everything.
  const dense = kind !== 'group' && lessons.some((l) => lessons.some((o) => o !== l && o.Weekday === l.Weekday && o.Period === l.Period));
  return h('table', { class: dense ? 'week-grid dense' : 'week-grid' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Пара'),
      frame.days.map((key) => h('th', { scope: 'col' }, days.find((d) => d.key === key).name)))),
    h('tbody', {}, rows));
}

// The same week as a list by day, for a narrow screen (the grid's seven
// columns do not fit a phone); the stylesheet shows one or the other.
function weekList(lessons, kind) {
  const byDay = weekdayKeys.map((day, i) => ({ name: dayNames[i + 1],
    lessons: lessons.filter((l) => l.Weekday === day).sort((a, b) => a.Period - b.Period) }))
    .filter((day) => day.lessons.length > 0);
  return h('div', { class: 'week-list' }, byDay.map((day) => h('section', {},
    h('h3', {}, day.name),
    h('ul', {}, day.lessons.map((l) => h('li', {},
      h('span', { class: 'when' }, `${periodName(l.Period)} пара${l.Timestart ? ` · ${l.Timestart}–${l.Timeend}` : ''}`),
      lessonBlock(l, kind)))))));
}

// How many groups a printed sheet of the college's day holds.
const groupsPerSheet = 5;

// Groups down, periods across: one table per printed sheet of
// groupsPerSheet groups, each with its own heading row.
function dayGrid(lessons, weekday) {
  const groups = [...new Set(lessons.map((l) => l.Group))].sort((a, b) => a.localeCompare(b, 'ru', { numeric: true }));
  const held = new Set(lessons.map((l) => l.Period));
  if (shape) for (const p of shape.get(weekday) || []) held.add(p);
  else for (let p = 0; p <= lastPeriod(lessons); p++) held.add(p);
  const periods = [...held].sort((a, b) => a - b);
  const sheets = [];
  for (let i = 0; i < groups.length; i += groupsPerSheet) sheets.push(groups.slice(i, i + groupsPerSheet));
  const tables = sheets.map((sheet) => h('table', { class: 'week-grid day' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Группа'),
      periods.map((p) => h('th', { scope: 'col' }, h('span', { class: 'period' }, periodName(p)), h('span', { class: 'bell' }, timeOf(lessons, p)))))),
    h('tbody', {}, sheet.map((group) => h('tr', {}, h('th', { scope: 'row' }, group), periods.map((p) => {
      const here = lessons.filter((l) => l.Group === group && l.Period === p);
      return here.length ? h('td', { class: 'lesson' }, here.map((l) => lessonBlock(l, 'day'))) : h('td', { class: 'free' });
    }))))));
  return h('div', { class: 'day-sheets' }, pager(tables, sheets.map((sheet) => sheet.length), sheetsPerScreen), tables);
}

// How many sheets of groups the screen shows at once.
const sheetsPerScreen = 2;

// What a printed day of the college takes.
function sheetsNote(lessons) {
  const groups = new Set(lessons.map((l) => l.Group)).size;
  const sheets = Math.ceil(groups / groupsPerSheet);
  return h('p', { class: 'note sheets' }, `При печати: листов A4 — ${sheets} (по ${groupsPerSheet} групп на листе).`);
}

// What the editor needs of a group, read once per group.
const editorDataOf = new Map();

// The editing tools under a group's week: on one parity's grid, or a
// choice of parity when both are shown.
async function editTools(record, lessons, parity, grid) {
  if (!parity) {
    const choose = (value) => h('button', { type: 'button', onclick: () => { paritySelect.value = value; show(); } },
      value === 'odd' ? 'нечётную неделю' : 'чётную неделю');
    return h('p', { class: 'note no-print edit-choice' }, 'Чтобы изменить расписание группы, откройте ', choose('odd'), ' или ',
      choose('even'), '.');
  }
  if (await readOnly()) return readOnlyNote();
  if (!editorDataOf.has(record.ID)) editorDataOf.set(record.ID, editorData(record).catch(() => null));
  const data = await editorDataOf.get(record.ID);
  if (!data) {
    editorDataOf.delete(record.ID);
    return h('p', { class: 'status error' }, 'Не удалось загрузить аудитории и нагрузку группы для правки.');
  }
  return groupEditor({ grid, lessons, group: record, parity, reload: show, shape, ...data });
}

async function show() {
  const kind = kindSelect.value;
  const id = whichSelect.value;
  const parity = paritySelect.value;
  const query = new URLSearchParams({ kind });
  if (id) query.set('id', id);
  if (parity) query.set('parity', parity);
  history.replaceState(null, '', `?${query}`);
  for (const [by, link] of Object.entries(workbookLinks)) {
    link.href = `/api/timetable/workbook?by=${by}${parity ? `&parity=${parity}` : ''}`;
  }
  printButton.disabled = true;
  if (!id) {
    view.replaceChildren(h('p', {}, `Выберите: ${kinds[kind].label.toLowerCase()}.`));
    return;
  }
  if (kind === 'teacher') remember(id);
  const record = listOf(kind).find((r) => String(r.ID) === id);
  const path = `/api/timetable/${kind === 'day' ? 'day' : kind}/${id}${parity ? `?parity=${parity}` : ''}`;
  view.setAttribute('aria-busy', 'true');
  const lessons = await withLoading(status, 'Загрузка расписания…', () => getList(path), errorText);
  view.removeAttribute('aria-busy');
  if (!lessons) {
    view.replaceChildren();
    return;
  }
  const shown = merged(lessons, parity);
  const heading = h('h2', {}, kinds[kind].title(record), h('span', { class: 'total' }, ` — ${parityTitles[parity]}`));
  const editing = kind === 'group';
  if (shown.length === 0 && !(editing && parity)) {
    view.replaceChildren(heading, h('p', {}, 'Утверждённых занятий нет.'),
      editing ? await editTools(record, lessons, parity, null) : '');
    return lessons;
  }
  const grid = kind === 'day' ? dayGrid(shown, id) : weekGrid(shown, kind, editing && Boolean(parity));
  // A group being edited keeps its grid: on a phone it is edited through the form.
  const list = kind === 'day' || (editing && parity) ? null : weekList(shown, kind);
  view.replaceChildren(heading, h('div', { class: list ? 'table-wrap has-list' : 'table-wrap' }, grid), list || '',
    h('p', { class: 'note' }, `Занятий: ${shown.length}.`),
    kind === 'day' ? sheetsNote(shown) : '', editing ? await editTools(record, lessons, parity, grid) : '');
  printButton.disabled = false;
  return lessons;
}

show = withDates(show, { kindSelect, whichSelect, paritySelect, view, status });

lists = await withLoading(status, 'Загрузка…', async () => {
  const [group, teacher, room, weekShape] = await Promise.all([getList('/api/group/'), getList('/api/teacher/'),
    getList('/api/classroom/'), getObject('/api/schedule/shape').catch(() => null)]);
  shape = shapeOf(weekShape);
  rememberTeachers(teacher);
  return { group, teacher, room };
}, errorText);

if (lists) {
  const wanted = new URLSearchParams(location.search);
  const kind = kinds[wanted.get('kind')] ? wanted.get('kind') : 'group';
  kindSelect.value = kind;
  paritySelect.value = ['odd', 'even'].includes(wanted.get('parity')) ? wanted.get('parity') : '';
  fillWhich(kind, wanted.get('id') || (kind === 'teacher' ? remembered() : ''));
  kindSelect.addEventListener('change', () => {
    fillWhich(kindSelect.value, kindSelect.value === 'teacher' ? remembered() : '');
    show();
  });
  whichSelect.addEventListener('change', show);
  paritySelect.addEventListener('change', show);
  mineButton.addEventListener('click', () => {
    kindSelect.value = 'teacher';
    fillWhich('teacher', remembered());
    if (!whichSelect.value) whichSelect.focus();
    show();
  });
  printButton.addEventListener('click', () => window.print());
  show();
} else {
  whichSelect.replaceChildren(h('option', { value: '' }, 'нет данных'));
}
