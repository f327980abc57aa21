// Teacher and group cards: one person or group chosen from a list, with
// their subjects, rooms and timetable. The page says which in
// <main data-card="teacher|group">.
import { errorText, getList, request } from './api.js';
import { h, withLoading, byId, fullName, dayNames, weekdayKeys, rememberTeachers } from './dom.js';
import { bellsInOrder, groupWeek, savedWeek, teacherLessons } from './week.js';
import { unavailabilityEditor } from './unavailable.js';
import { readOnly } from './access.js';

const main = document.querySelector('main[data-card]');
const kind = main.dataset.card;
const status = document.getElementById('card-status');
const select = document.getElementById('card-select');
const card = document.getElementById('card');

const weekNote = () => h('p', { class: 'note' },
  'Сгенерированной недели в этом браузере ещё нет: откройте ', h('a', { href: '/schedule/' }, 'Расписание'),
  ' и нажмите «Сгенерировать неделю».');

function table(headers, rows, empty) {
  if (rows.length === 0) return h('p', {}, empty);
  return h('div', { class: 'table-wrap' }, h('table', {},
    h('thead', {}, h('tr', {}, headers.map((text) => h('th', { scope: 'col' }, text)))),
    h('tbody', {}, rows.map((cells) => h('tr', {}, cells.map((cell) => h('td', {}, cell)))))));
}

function facts(pairs) {
  return h('dl', { class: 'facts' }, pairs.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, value)]));
}

const roomText = (room, buildings) => {
  if (!room) return '—';
  const building = buildings.get(room.IDBuilding);
  return `${room.Name}${room.Iscomputer ? ', компьютерный класс' : ''}${room.Placequantity ? `, мест: ${room.Placequantity}` : ''}${building ? ` (${building.Address})` : ''}`;
};

const bellTime = (bells, period) => (bells[period] ? `${bells[period].Timestart}–${bells[period].Timeend}` : '');

// The generator's subject list names no group: one line per subject of a
// group, summed here per subject.
function bySubject(subjects) {
  const sums = new Map();
  for (const s of subjects) {
    const sum = sums.get(s.Name) || { name: s.Name, groups: 0, week: 0, theory: 0, practice: 0 };
    sum.groups += 1;
    sum.week += s.WeekLessons.A;
    sum.theory += s.Theory;
    sum.practice += s.Practice.A;
    sums.set(s.Name, sum);
  }
  return [...sums.values()].sort((a, b) => a.name.localeCompare(b.name, 'ru'));
}

// The rows of a teaching load: who or which group, subject, semester,
// attestation, hours and lessons a week.
async function loadTable(path, data, firstColumn) {
  const [load, semesters, attestations] = await Promise.all([
    getList(path), getList('/api/semester/'), getList('/api/attestation/')]);
  const semesterById = byId(semesters);
  const attestationById = byId(attestations);
  const total = load.reduce((sum, row) => sum + row.WeeklyLessons, 0);
  return [
    table([firstColumn.title, 'Дисциплина', 'Семестр', 'Аттестация', 'Часов', 'Занятий в неделю'],
      load.map((row) => [firstColumn.value(row), data.subjects.get(row.IDSubject)?.Name ?? `№ ${row.IDSubject}`,
        semesterById.has(row.IDSemester) ? `№ ${row.IDSemester} (недель: ${semesterById.get(row.IDSemester).Weeksquantity})` : `№ ${row.IDSemester}`,
        attestationById.get(row.IDAttestation)?.Name ?? `№ ${row.IDAttestation}`, String(row.Hoursquantity), String(row.WeeklyLessons)]),
      'Нагрузки нет.'),
    load.length ? h('p', { class: 'note' }, `Всего занятий в неделю: ${total}. `, h('a', { href: '/load/' }, 'Изменить нагрузку')) : null,
  ];
}

// The name under which the exports and the generator know a teacher, as the
// server forms it; null when it cannot be had.
async function generatorName(teacher) {
  const name = await request('GET', `/api/teachershortname/${teacher.ID}`).catch(() => null);
  return typeof name === 'string' ? name : null;
}

async function teacherCard(data, teacher) {
  const { classrooms, buildings, groups, bells } = data;
  const groupById = byId(groups);
  const [name, exported, loadPart] = await Promise.all([
    generatorName(teacher), request('GET', '/api/getgroups/').catch(() => null),
    loadTable(`/api/teachingload/teacher/${teacher.ID}`, data,
      { title: 'Группа', value: (row) => groupById.get(row.IDGroup)?.Groupnumber ?? `№ ${row.IDGroup}` })]);
  const subjects = Array.isArray(exported) ? exported.filter((s) => s.Teacher === name || s.Teacher2 === name) : null;
  const week = savedWeek();
  const lessons = week ? teacherLessons(week.days, name) : [];
  const rooms = new Set(lessons.map((l) => l.room).filter(Boolean));
  return [
    h('h2', {}, fullName(teacher)),
    facts([
      ['В расписании', name ?? '—'],
      ['Кабинет', roomText(classrooms.get(teacher.IDClassroom), buildings)],
      ['Куратор групп', groups.filter((g) => g.IDTeacher === teacher.ID).map((g) => g.Groupnumber).join(', ') || '—'],
      ['Аудитории в неделе', [...rooms].join(', ') || '—'],
      ['Утверждённое расписание', h('a', { href: `/timetable/?kind=teacher&id=${teacher.ID}` }, 'моё расписание')],
    ]),
    h('h3', {}, 'Нагрузка'),
    ...loadPart,
    h('h3', {}, 'Дисциплины'),
    subjects === null ? h('p', { class: 'status error' }, 'Не удалось загрузить дисциплины преподавателя.') :
      table(['Дисциплина', 'Групп', 'Занятий в неделю', 'Осталось теории', 'Осталось практики'],
        bySubject(subjects).map((s) => [s.name, String(s.groups), String(s.week), String(s.theory), String(s.practice)]),
        'Дисциплин за преподавателем нет.'),
    h('h3', {}, 'Занятия в сгенерированной неделе'),
    week ? table(['День', 'Пара', 'Время', 'Группа', 'Дисциплина', 'Аудитория'],
      lessons.map((l) => [dayNames[l.day], String(l.period + 1), bellTime(bells, l.period), l.group, l.subject, l.room]),
      'В сгенерированной неделе у преподавателя нет занятий.') : weekNote(),
    unavailabilityEditor(teacher, bells, { readOnly: await readOnly() }),
  ];
}

async function groupCard(data, group) {
  const { classrooms, buildings, teachers, bells, subjects, specialties } = data;
  const loadPart = await loadTable(`/api/teachingload/group/${group.ID}`, data,
    { title: 'Преподаватель', value: (row) => (teachers.has(row.IDTeacher) ? fullName(teachers.get(row.IDTeacher)) : `№ ${row.IDTeacher}`) });
  const [plans, planSubjects, slots, ...days] = await Promise.all([
    getList('/api/studyplan/'), getList('/api/subjectofplan/'), getList('/api/groupschedule/'),
    ...weekdayKeys.map((day) => getList(`/api/groupschedule/day/${day}`)),
  ]);
  const specialty = specialties.get(group.IDSpecialty);
  const curator = teachers.get(group.IDTeacher);
  const planIds = new Set(plans.filter((p) => p.IDSpecialty === group.IDSpecialty).map((p) => p.ID));
  const planned = planSubjects.filter((s) => planIds.has(s.IDPlan));
  const headers = new Map();
  days.forEach((list, i) => list.forEach((header) => headers.set(header.ID, { ...header, index: i })));
  const stored = slots.filter((s) => s.IDGroup === group.ID).map((slot) => ({ slot, header: headers.get(slot.IDSchedule) }))
    .sort((a, b) => (a.header?.index ?? 9) - (b.header?.index ?? 9) || a.slot.IDLessonnumber - b.slot.IDLessonnumber);
  const bellById = byId(bells);
  const week = savedWeek();
  const rooms = new Set(stored.map(({ slot }) => classrooms.get(slot.IDClassroom)?.Name).filter(Boolean));
  if (week) {
    for (const tables of week.days) for (const t of tables || []) {
      if (t.Group !== group.Groupnumber) continue;
      for (const row of t.Table || []) for (const room of row.Cabinet || []) if (room) rooms.add(room);
    }
  }
  return [
    h('h2', {}, `Группа ${group.Groupnumber}`),
    facts([
      ['Специальность', specialty ? `${specialty.Code} ${specialty.Name}` : '—'],
      ['Год набора', group.Year ? String(group.Year) : '—'],
      ['Студентов', `${group.Studentsquantity}${group.Studentsquantity > 16 ? ' (практика по подгруппам)' : ''}`],
      ['Куратор', curator ? fullName(curator) : '—'],
      ['Аудитории', [...rooms].sort().join(', ') || '—'],
      ['Утверждённое расписание', h('a', { href: `/timetable/?kind=group&id=${group.ID}` }, 'открыть')],
    ]),
    h('h3', {}, 'Нагрузка группы'),
    ...loadPart,
    h('h3', {}, 'Дисциплины учебного плана'),
    table(['Дисциплина', 'Часов'], planned.map((p) => [subjects.get(p.IDSubject)?.Name ?? `№ ${p.IDSubject}`, String(p.Hoursquantitytotal)]),
      'Учебного плана для специальности группы нет.'),
    h('h3', {}, 'Утверждённое расписание'),
    table(['День', 'Время', 'Дисциплина', 'Аудитория', 'Неделя'], stored.map(({ slot, header }) => {
      const bell = bellById.get(slot.IDLessonnumber);
      return [header ? dayNames[header.index + 1] : '—', bell ? `${bell.Timestart}–${bell.Timeend}` : `занятие № ${slot.IDLessonnumber}`,
        subjects.get(slot.IDSubject)?.Name ?? `№ ${slot.IDSubject}`,
        roomText(classrooms.get(slot.IDClassroom), buildings),
        header ? `${header.IsEvenWeek ? 'чётная' : 'нечётная'}${header.IsShort ? ', сокращённый день' : ''}` : '—'];
    }), 'Утверждённого расписания у группы нет.'),
    h('h3', {}, 'Сгенерированная неделя'),
    week ? (week.days.some((d) => (d || []).some((t) => t.Group === group.Groupnumber))
      ? groupWeek(week.days, group.Groupnumber, bellsInOrder(bells), null, week.teacherIds || {})
      : h('p', {}, 'Группы нет в сгенерированной неделе: обновите входные данные и сгенерируйте снова.')) : weekNote(),
  ];
}

const data = await withLoading(status, 'Загрузка…', async () => {
  const [teachers, groups, classrooms, buildings, bells, subjects, specialties] = await Promise.all([
    getList('/api/teacher/'), getList('/api/group/'), getList('/api/classroom/'), getList('/api/building/'),
    getList('/api/bellschedule/'), getList('/api/subject/'), kind === 'group' ? getList('/api/specialty/') : [],
  ]);
  rememberTeachers(teachers);
  return {
    teacherList: teachers, groupList: groups, groups,
    teachers: byId(teachers), classrooms: byId(classrooms), buildings: byId(buildings),
    bells: bellsInOrder(bells), subjects: byId(subjects), specialties: byId(specialties),
  };
}, errorText);

async function showChosen() {
  const list = kind === 'teacher' ? data.teacherList : data.groupList;
  const record = list.find((r) => String(r.ID) === select.value);
  if (!record) {
    card.replaceChildren();
    return;
  }
  history.replaceState(null, '', `?id=${record.ID}`);
  card.setAttribute('aria-busy', 'true');
  const parts = await withLoading(status, 'Загрузка карточки…',
    () => (kind === 'teacher' ? teacherCard(data, record) : groupCard(data, record)), errorText);
  card.removeAttribute('aria-busy');
  card.replaceChildren(...(parts || []));
}

if (!data) {
  select.replaceChildren(h('option', { value: '' }, 'нет данных'));
} else {
  const list = kind === 'teacher'
    ? [...data.teacherList].sort((a, b) => fullName(a).localeCompare(fullName(b), 'ru'))
    : [...data.groupList].sort((a, b) => a.Groupnumber.localeCompare(b.Groupnumber, 'ru', { numeric: true }));
  const label = kind === 'teacher' ? fullName : (g) => g.Groupnumber;
  select.replaceChildren(h('option', { value: '' }, '— выберите —'), ...list.map((r) => h('option', { value: r.ID }, label(r))));
  select.disabled = false;
  select.addEventListener('change', showChosen);
  const wanted = new URLSearchParams(location.search).get('id');
  if (wanted && list.some((r) => String(r.ID) === wanted)) {
    select.value = wanted;
    showChosen();
  }
}
