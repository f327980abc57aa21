// What each resource page shows: the fields of its records as the API names
// them, how references are shown, and what the API lets the page change.

import { fullName } from './dom.js';

// Rooms are often named with their kind already ("305 (компьютерный класс)").
const classroomLabel = (c) => `${c.Name}${c.Iscomputer && !/компьютер/i.test(c.Name) ? ', компьютерный' : ''}`;

const refs = {
  classroom: { path: '/api/classroom/', label: classroomLabel },
  building: { path: '/api/building/', label: (b) => b.Address },
  teacher: { path: '/api/teacher/', label: fullName },
  specialty: { path: '/api/specialty/', label: (s) => `${s.Code} ${s.Name}` },
  module: { path: '/api/module/', label: (m) => `${m.Shortname} ${m.Name}` },
  subjecttype: { path: '/api/subjecttype/', label: (t) => t.Name },
  cycle: { path: '/api/cycle/', label: (c) => `${c.Shortname} ${c.Name}` },
  group: { path: '/api/group/', label: (g) => g.Groupnumber },
  subject: { path: '/api/subject/', label: (s) => `${s.Name} (${s.Shortname})` },
  semester: { path: '/api/semester/', label: (s) => `№ ${s.ID} (${s.Weeksquantity} нед.)` },
  attestation: { path: '/api/attestation/', label: (a) => a.Name },
};

const id = { key: 'ID', label: '№', type: 'id' };

// What may still refer to a record the page would delete (the delete
// route's "Table.Column"), in words, and where the planner changes it.
export const referrers = {
  'subjectofgroup.id_teacher': { words: 'строк нагрузки', href: () => '/load/' },
  'subjectofgroup.id_group': { words: 'строк нагрузки', href: () => '/load/' },
  'subjectofgroup.id_subject': { words: 'строк нагрузки', href: () => '/load/' },
  'group.id_teacher': { words: 'групп, где он куратор', href: () => '/group/' },
  'timetable_slot.id_teacher': { words: 'занятий в утверждённом расписании', href: (n) => `/timetable/?kind=teacher&id=${n}` },
  'unavailableperiod.id_teacher': { words: 'отмеченных недоступных часов', href: (n) => `/teachercard/?id=${n}` },
  'scheduleofgroup.id_group': { words: 'занятий в утверждённом расписании', href: (n) => `/timetable/?kind=group&id=${n}` },
  'scheduleofgroup.id_classroom': { words: 'занятий в утверждённом расписании', href: (n) => `/timetable/?kind=room&id=${n}` },
  'scheduleofgroup.id_subject': { words: 'занятий в утверждённом расписании', href: () => '/timetable/?kind=day&id=monday' },
  'teacher.id_classroom': { words: 'преподавателей, у которых это свой кабинет', href: () => '/teacher/' },
  'subjectofplan.id_subject': { words: 'строк учебных планов', href: () => '/plan/' },
};

export const resources = {
  teacher: {
    id: 'teacher', title: 'Преподаватели', item: 'преподаватель', path: '/api/teacher/',
    create: true, update: true, sortBy: 'Surname', card: '/teachercard/',
    remove: '/api/records/teacher/', name: fullName,
    duplicate: 'Преподаватель с такими фамилией, именем и отчеством уже есть. Измените запись того, кто уже есть, а не добавляйте второго.',
    // Looked for by the page before it saves (the server does not read for it).
    sameAs: { field: 'Surname', key: (t) => [t.Surname, t.Name, t.Patronymic].map((p) => String(p || '').trim().toLowerCase()).join('|') },
    fields: [
      id,
      { key: 'Surname', label: 'Фамилия', type: 'text', required: true },
      { key: 'Name', label: 'Имя', type: 'text', required: true },
      { key: 'Patronymic', label: 'Отчество', type: 'text', required: true },
      { key: 'IDClassroom', label: 'Кабинет', type: 'ref', ref: refs.classroom,
        hint: 'В этом кабинете генератор ставит занятия преподавателя.' },
    ],
  },
  group: {
    id: 'group', title: 'Группы', item: 'группа', path: '/api/group/',
    create: true, update: true, sortBy: 'Groupnumber', card: '/groupcard/',
    remove: '/api/records/group/', name: (g) => g.Groupnumber,
    duplicate: 'Группа с таким номером уже есть. Неделя и публикация знают группу по номеру: вторая группа с тем же номером слилась бы с первой. Измените номер.',
    fields: [
      id,
      { key: 'Groupnumber', label: 'Группа', type: 'text', required: true, placeholder: 'ИСП-24-1' },
      { key: 'IDSpecialty', label: 'Специальность', type: 'ref', ref: refs.specialty },
      { key: 'Year', label: 'Год набора', type: 'number' },
      { key: 'Studentsquantity', label: 'Студентов', type: 'number',
        hint: 'Группа больше 16 человек делится на подгруппы на практике.' },
      { key: 'IDTeacher', label: 'Куратор', type: 'ref', ref: refs.teacher },
    ],
  },
  classroom: {
    id: 'classroom', title: 'Аудитории', item: 'аудитория', path: '/api/classroom/',
    create: true, update: true, sortBy: 'Name',
    remove: '/api/records/classroom/', name: (c) => c.Name,
    duplicate: 'Аудитория с таким названием уже есть. Генератор и публикация знают аудиторию по названию: измените название.',
    views: [
      { label: 'все аудитории', path: '/api/classroom/' },
      { label: 'компьютерные классы', path: '/api/classroom/computer' },
      { label: 'без компьютеров', path: '/api/classroom/lecture' },
    ],
    fields: [
      id,
      { key: 'Name', label: 'Аудитория', type: 'text', required: true, placeholder: '101' },
      { key: 'Placequantity', label: 'Мест', type: 'number' },
      { key: 'Iscomputer', label: 'Компьютерный класс', type: 'flag' },
      { key: 'IDBuilding', label: 'Корпус', type: 'ref', ref: refs.building },
    ],
  },
  subject: {
    id: 'subject', title: 'Дисциплины', item: 'дисциплина', path: '/api/subject/',
    create: true, update: true, sortBy: 'Name',
    remove: '/api/records/subject/', name: (s) => s.Name,
    fields: [
      id,
      { key: 'Name', label: 'Название', type: 'text', required: true },
      { key: 'Shortname', label: 'Сокращение', type: 'text', required: true,
        hint: 'Так дисциплина называется в расписании.' },
      { key: 'ID_professionalmodule', label: 'Модуль', type: 'ref', ref: refs.module },
      { key: 'IDStype', label: 'Вид', type: 'ref', ref: refs.subjecttype },
    ],
  },
  subjecttype: {
    id: 'subjecttype', title: 'Виды дисциплин', item: 'вид дисциплины', path: '/api/subjecttype/',
    create: true, update: true,
    fields: [id, { key: 'Name', label: 'Название', type: 'text', required: true }],
  },
  specialty: {
    id: 'specialty', title: 'Специальности', item: 'специальность', path: '/api/specialty/',
    create: true, update: true, sortBy: 'Code',
    fields: [
      id,
      { key: 'Code', label: 'Код', type: 'text', required: true, placeholder: '09.02.07' },
      { key: 'Name', label: 'Название', type: 'text', required: true },
      { key: 'IDDuration', label: 'Срок обучения (код)', type: 'number' },
    ],
  },
  studyplan: {
    id: 'studyplan', title: 'Учебные планы', item: 'учебный план', path: '/api/studyplan/',
    create: true, update: true,
    fields: [id, { key: 'IDSpecialty', label: 'Специальность', type: 'ref', ref: refs.specialty, required: true }],
  },
  cycle: {
    id: 'cycle', title: 'Циклы', item: 'цикл', path: '/api/cycle/',
    create: true, update: true, sortBy: 'Shortname',
    fields: [
      id,
      { key: 'Name', label: 'Название', type: 'text', required: true },
      { key: 'Shortname', label: 'Сокращение', type: 'text', required: true },
    ],
  },
  module: {
    id: 'module', title: 'Профессиональные модули', item: 'модуль', path: '/api/module/',
    create: true, update: true, sortBy: 'Shortname',
    fields: [
      id,
      { key: 'Name', label: 'Название', type: 'text', required: true },
      { key: 'Shortname', label: 'Сокращение', type: 'text', required: true },
      { key: 'IDCycle', label: 'Цикл', type: 'ref', ref: refs.cycle },
    ],
  },
  bellschedule: {
    id: 'bellschedule', title: 'Звонки', item: 'пара', path: '/api/bellschedule/',
    create: true, update: true,
    about: 'Строка № 1 — первое занятие дня (в сетке расписания это занятие 0).',
    fields: [
      id,
      { key: 'Timestart', label: 'Начало', type: 'text', required: true, placeholder: '08:30', pattern: '[0-2]?[0-9]:[0-5][0-9]' },
      { key: 'Timeend', label: 'Конец', type: 'text', required: true, placeholder: '09:15', pattern: '[0-2]?[0-9]:[0-5][0-9]' },
    ],
  },
  load: {
    id: 'load', title: 'Нагрузка', item: 'строка нагрузки', path: '/api/teachingload/',
    create: true, update: true, remove: '/api/teachingload/', updateSetsAll: true, sortBy: 'IDGroup', wide: true,
    duplicate: 'Такая строка нагрузки уже есть: та же группа, дисциплина, преподаватель и семестр. Измените часы в ней, а не добавляйте вторую.',
    // Where each list of the form is filled, for a college that has none yet.
    needs: { IDGroup: ['группы', '/group/'], IDSubject: ['дисциплины', '/subject/'], IDTeacher: ['преподавателей', '/teacher/'],
      IDSemester: ['семестры', '/bellschedule/'], IDAttestation: ['формы аттестации', '/bellschedule/'] },
    about: 'Кто какую дисциплину ведёт в какой группе: из этих строк генератор строит неделю. '
      + 'Занятий в неделю — половина часов, делённых на число недель семестра.',
    fields: [
      id,
      { key: 'IDGroup', label: 'Группа', type: 'ref', ref: refs.group, required: true },
      { key: 'IDSubject', label: 'Дисциплина', type: 'ref', ref: refs.subject, required: true },
      { key: 'IDTeacher', label: 'Преподаватель', type: 'ref', ref: refs.teacher, required: true },
      { key: 'IDSemester', label: 'Семестр', type: 'ref', ref: refs.semester, required: true },
      { key: 'IDAttestation', label: 'Форма аттестации', type: 'ref', ref: refs.attestation, required: true },
      { key: 'Hoursquantity', label: 'Часов', type: 'number', required: true },
      { key: 'WeeklyLessons', label: 'Занятий в неделю', type: 'computed' },
    ],
  },
  semester: {
    id: 'semester', title: 'Семестры', item: 'семестр', path: '/api/semesters/',
    create: true, update: true, updateSetsAll: true,
    about: 'По числу недель генератор делит часы дисциплины на недели.',
    fields: [id, { key: 'Weeksquantity', label: 'Недель', type: 'number', required: true, min: 1 }],
  },
  attestation: {
    id: 'attestation', title: 'Формы аттестации', item: 'форма аттестации', path: '/api/attestations/',
    create: true, update: true, updateSetsAll: true, sortBy: 'Name',
    duplicate: 'Форма аттестации с таким названием уже есть.',
    fields: [
      id,
      { key: 'Name', label: 'Название', type: 'text', required: true, placeholder: 'Зачёт' },
      { key: 'Shortname', label: 'Сокращение', type: 'text', placeholder: 'З' },
    ],
  },
};
