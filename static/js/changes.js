// «Замены»: the day's absences, the lessons an absence touches with what
// can be done about each, and the changes stored for the day, which print
// on one sheet.
import { ApiError, errorText, getList, getObject, request } from './api.js';
import { fullName, h, rememberTeachers, setStatus, teacherName, withLoading } from './dom.js';
import { translateAll } from './wording.js';
import { addDays, changeText, dayInfoText, dayOf, fullDate, kindWords, lessonName, longDate, mayWrite, refusalOf, shortDate,
  whyWords, workingDay } from './dated.js';

const dayInput = document.getElementById('day');
const dayInfo = document.getElementById('day-info');
const status = document.getElementById('changes-status');
const absencesBox = document.getElementById('absences');
const absencesStatus = document.getElementById('absences-status');
const absenceForm = document.getElementById('absence-form');
const absenceAnswer = document.getElementById('absence-answer');
const touchedSection = document.getElementById('touched-section');
const touchedTitle = document.getElementById('touched-title');
const touchedStatus = document.getElementById('touched-status');
const touchedList = document.getElementById('touched');
const sheet = document.getElementById('sheet');
const sheetTitle = document.getElementById('sheet-title');
const sheetStatus = document.getElementById('sheet-status');
const printHead = document.getElementById('print-head');
const workbookLink = document.getElementById('workbook');

let writable = true;
let teachers = [];
let rooms = [];
// The version of each date's changes, as last read or written: a change
// is sent with it, so that two planners never both take one lesson.
const versions = new Map();
// The absence whose lessons are shown, if any.
let openAbsence = 0;

const dayOfPage = () => dayInput.value;

async function versionOf(date) {
  if (!versions.has(date)) versions.set(date, (await getObject(`/api/timetable/changes?date=${date}`)).Version);
  return versions.get(date);
}

// ---- The day's changes: the sheet that is printed. ----

// What a stored change does, for the sheet: its lesson is the pattern's.
function sheetChange(change) {
  const was = change.Lesson || {};
  switch (change.Kind) {
    case 'substitute': return `${teacherName(change.IDTeacher, change.Teacher)} вместо ${teacherName(was.IDTeacher, was.Teacher) || '—'}`;
    case 'room': return `ауд. ${change.Room} вместо ${was.Room || '—'}`;
    case 'move': return `перенос на ${change.Period}-ю пару`;
    case 'cancel': return 'отменено';
    default: return kindWords[change.Kind] || change.Kind;
  }
}

// Grouped by group (in name order), each group's changes by period.
function sheetTable(changes) {
  const byGroup = new Map();
  for (const change of changes) {
    const group = change.Lesson?.Group || '—';
    if (!byGroup.has(group)) byGroup.set(group, []);
    byGroup.get(group).push(change);
  }
  const groups = [...byGroup.keys()].sort((a, b) => a.localeCompare(b, 'ru', { numeric: true }));
  return h('table', { class: 'day-changes' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Группа'), h('th', { scope: 'col' }, h('abbr', { title: 'Пара' }, '№')),
      ['Дисциплина', 'Изменение'].map((t) => h('th', { scope: 'col' }, t)),
      writable ? h('th', { scope: 'col', class: 'actions' }, h('span', { class: 'visually-hidden' }, 'Действия')) : '')),
    groups.map((group) => h('tbody', {}, byGroup.get(group)
      .sort((a, b) => (a.Lesson?.Period ?? 0) - (b.Lesson?.Period ?? 0))
      .map((change, i) => {
        const lesson = change.Lesson || {};
        const half = lesson.Half ? ` (подгр. ${lesson.Half === 'A' ? 'А' : 'Б'})` : '';
        return h('tr', { class: [i === 0 ? 'first-of-group' : '', change.Kind === 'cancel' ? 'cancelled' : ''].join(' ').trim() || null,
          dataset: { id: String(change.ID), kind: change.Kind } },
        i === 0 ? h('td', { class: 'group', rowspan: String(byGroup.get(group).length) }, group) : null,
        h('td', {}, String(lesson.Period ?? '')),
        h('td', { class: 'what' }, `${lesson.Subject || ''}${half}`),
        h('td', {}, sheetChange(change), change.Why ? h('span', { class: 'why' }, change.Why) : ''),
        writable ? h('td', { class: 'actions' }, h('button', { type: 'button', class: 'edit',
          'aria-label': `Отменить замену: гр. ${group}, ${lesson.Period}-я пара`, onclick: () => undo(change) }, 'Отменить замену')) : null);
      }))));
}

async function loadSheet() {
  const date = dayOfPage();
  sheetTitle.textContent = `Замены на ${shortDate(date)}`;
  printHead.textContent = `Замены на ${longDate(date)}`;
  const day = await withLoading(sheetStatus, 'Загрузка замен дня…', () => getObject(`/api/timetable/changes?date=${date}`), errorText);
  if (!day || date !== dayOfPage()) return;
  versions.set(date, day.Version);
  const changes = day.Changes || [];
  sheet.replaceChildren(changes.length ? h('div', { class: 'table-wrap' }, sheetTable(changes)) : h('p', {}, 'Замен на этот день нет.'),
    h('p', { class: 'note screen-only' }, `Замен: ${changes.length}.`));
}

async function undo(change) {
  const date = change.Date || dayOfPage();
  try {
    const answer = await request('DELETE', `/api/timetable/changes/${change.ID}?version=${await versionOf(date)}`);
    if (typeof answer?.Version === 'number') versions.set(date, answer.Version);
    setStatus(status, 'ok', 'Замена отменена: занятие снова идёт по расписанию.');
  } catch (error) {
    versions.delete(date);
    setStatus(status, 'error', error instanceof ApiError && error.conflict === 'version'
      ? 'Замены этого дня тем временем изменили в другом окне: список перечитан, проверьте его и повторите.' : refusalOf(error));
  }
  await Promise.all([loadSheet(), openAbsence ? showAbsence(openAbsence) : null]);
}

// ---- Absences and what to do with the lessons they touch. ----

function absenceWho(absence) {
  return absence.IDTeacher ? teacherName(absence.IDTeacher, absence.Teacher) : `ауд. ${absence.Room}`;
}

function absenceItem(absence) {
  const range = absence.From === absence.To ? fullDate(absence.From) : `${fullDate(absence.From)} – ${fullDate(absence.To)}`;
  return h('li', { dataset: { id: String(absence.ID) } },
    h('strong', {}, absenceWho(absence)), ` — ${range}${absence.Note ? `, ${absence.Note}` : ''}`,
    h('div', { class: 'buttons' },
      h('button', { type: 'button', onclick: () => showAbsence(absence.ID) }, 'Занятия и варианты'),
      writable ? h('button', { type: 'button', onclick: () => removeAbsence(absence) }, 'Удалить отсутствие') : ''));
}

async function loadAbsences() {
  const date = dayOfPage();
  const absences = await withLoading(absencesStatus, 'Загрузка отсутствий…', () => getList(`/api/absences/?from=${date}&to=${date}`), errorText);
  if (!absences || date !== dayOfPage()) return;
  absencesBox.replaceChildren(absences.length ? h('ul', { class: 'absences' }, absences.map(absenceItem))
    : h('p', {}, 'На этот день отсутствий не внесено.'));
}

async function removeAbsence(absence) {
  if (!confirm(`Удалить отсутствие: ${absenceWho(absence)}? Сделанные замены останутся, их можно отменить по одной.`)) return;
  try {
    await request('DELETE', `/api/absences/${absence.ID}`);
    setStatus(status, 'ok', 'Отсутствие удалено; замены, сделанные для него, остались в списке дня.');
    if (openAbsence === absence.ID) {
      openAbsence = 0;
      touchedSection.hidden = true;
    }
  } catch (error) {
    setStatus(status, 'error', refusalOf(error));
  }
  await loadAbsences();
}

// One proposal as a choice: what it does and, for a substitute, why.
function proposalLabel(p) {
  switch (p.Kind) {
    case 'substitute': return `Заменить: ${teacherName(p.IDTeacher, p.Teacher)}${whyWords[p.Why] ? ` — ${whyWords[p.Why]}` : ''}`;
    case 'room': return `Другая аудитория: ${p.Room}`;
    case 'move': return `Перенести на ${p.Period}-ю пару`;
    case 'cancel': return 'Отменить занятие';
    default: return p.Kind;
  }
}

const options = (list, name, empty) => [h('option', { value: '' }, empty), ...list.map((r) => h('option', { value: r.ID }, name(r)))];

// The planner's own choice: a kind and what it needs.
function ownChoice(n) {
  const kind = h('select', { id: `own-kind-${n}`, 'aria-label': 'Свой вариант: что сделать' },
    Object.entries(kindWords).map(([value, text]) => h('option', { value }, text)));
  const teacher = h('select', { id: `own-teacher-${n}`, 'aria-label': 'Преподаватель' }, options(teachers, fullName, '— преподаватель —'));
  const room = h('select', { id: `own-room-${n}`, 'aria-label': 'Аудитория', hidden: true }, options(rooms, (r) => r.Name, '— аудитория —'));
  const period = h('input', { id: `own-period-${n}`, type: 'number', min: '0', max: '10', 'aria-label': 'Пара', hidden: true });
  const sync = () => {
    teacher.hidden = kind.value !== 'substitute';
    room.hidden = kind.value !== 'room';
    period.hidden = kind.value !== 'move';
  };
  kind.addEventListener('change', sync);
  const read = () => ({ Kind: kind.value, IDTeacher: Number(teacher.value) || 0, IDClassroom: Number(room.value) || 0,
    Period: period.value === '' ? -1 : Number(period.value) });
  return { element: h('div', { class: 'own', hidden: true }, kind, teacher, room, period), read };
}

// The planner's own choice with the names a proposal carries.
function named(choice) {
  const teacher = teachers.find((t) => t.ID === choice.IDTeacher);
  const room = rooms.find((r) => r.ID === choice.IDClassroom);
  return { ...choice, Teacher: teacher ? fullName(teacher) : '', Why: 'own', Room: room?.Name || '' };
}

// What a proposal or own choice misses before it can be sent.
function missing(choice) {
  if (choice.Kind === 'substitute' && !choice.IDTeacher) return 'Выберите преподавателя.';
  if (choice.Kind === 'room' && !choice.IDClassroom) return 'Выберите аудиторию.';
  if (choice.Kind === 'move' && !(choice.Period >= 0)) return 'Укажите пару, на которую перенести занятие.';
  return '';
}

// A refused change in words: a stale day is read again, a collision named.
function refusedChange(error, date) {
  if (!(error instanceof ApiError) || error.status !== 409) return refusalOf(error);
  versions.delete(date);
  if (error.conflict === 'version') return 'Замены этого дня тем временем изменил другой планировщик: день перечитан, выберите снова.';
  if (error.conflict === 'collision') {
    const named = error.conflicts.map((l) => lessonName(l)).join('; ');
    return `Не получилось: выбор сталкивается с другими занятиями или заменами дня${named ? ` — ${named}` : ''}.`;
  }
  return 'Сервер занят другими правками: повторите выбор.';
}

let choiceCount = 0;

// A touched lesson without a change: its proposals as radio buttons, the
// planner's own choice last, and a button that stores the one picked.
function choiceForm(entry, absenceId) {
  const lesson = entry.Lesson;
  const n = ++choiceCount;
  const own = ownChoice(n);
  const note = h('input', { id: `note-${n}`, maxlength: '200', placeholder: 'необязательно' });
  const answer = h('p', { class: 'status choice-answer', role: 'status', hidden: true });
  const radios = [...(entry.Proposals || []).map((p, i) => ({ value: String(i), label: proposalLabel(p), proposal: p })),
    { value: 'own', label: 'Свой вариант', proposal: null }];
  const fieldset = h('fieldset', { class: 'proposals', disabled: !writable },
    h('legend', {}, 'Что сделать'),
    radios.map((r, i) => h('label', {}, h('input', { type: 'radio', name: `choice-${n}`, value: r.value, checked: i === 0,
      onchange: () => { own.element.hidden = r.value !== 'own'; } }), ' ', r.label)),
    own.element,
    h('div', { class: 'field inline' }, h('label', { for: note.id }, 'Примечание'), note),
    h('div', { class: 'buttons' }, h('button', { type: 'submit', class: 'primary' }, 'Сохранить выбор')));
  if (radios.length === 1) own.element.hidden = false;
  const form = h('form', { class: 'choice', novalidate: true }, fieldset, answer);
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const picked = form.querySelector('input[type="radio"]:checked')?.value;
    const chosen = radios.find((r) => r.value === picked) || radios[0];
    const choice = chosen.proposal ? { Kind: chosen.proposal.Kind, IDTeacher: chosen.proposal.IDTeacher || 0,
      IDClassroom: chosen.proposal.IDClassroom || 0, Period: chosen.proposal.Period ?? -1 } : own.read();
    const lack = missing(choice);
    if (lack) {
      setStatus(answer, 'error', lack);
      return;
    }
    fieldset.disabled = true;
    setStatus(answer, 'loading', 'Сохранение…');
    try {
      // A period is sent only for a move: the other kinds keep the lesson's.
      const { Period, ...rest } = choice;
      const stored = await request('POST', '/api/timetable/changes', { Date: lesson.Date, IDSlot: lesson.ID, ...rest,
        ...(choice.Kind === 'move' ? { Period } : {}), IDAbsence: absenceId, Note: note.value.trim(),
        Version: await versionOf(lesson.Date) });
      if (typeof stored?.Version === 'number') versions.set(lesson.Date, stored.Version);
      const warnings = Array.isArray(stored?.Warnings) ? stored.Warnings : [];
      setStatus(status, warnings.length ? 'warn' : 'ok', `Сохранено: ${lessonName(lesson)}. ${proposalLabel(chosen.proposal || named(choice))}.`
        + (warnings.length ? ` Обратите внимание: ${translateAll(warnings)}.` : ''));
      await Promise.all([showAbsence(absenceId), loadSheet()]);
    } catch (error) {
      const text = refusedChange(error, lesson.Date);
      fieldset.disabled = false;
      if (error.conflict !== 'version') {
        setStatus(answer, 'error', text);
        return;
      }
      // The day is read again: the lesson may be decided already.
      setStatus(answer, '');
      setStatus(status, 'warn', text);
      await Promise.all([showAbsence(absenceId), loadSheet()]);
    }
  });
  return form;
}

// The lessons of an absence: those changed already say how, the others
// offer what can be done.
function touchedItems(lessons, proposals, absenceId) {
  const offered = new Map((proposals || []).map((entry) => [`${entry.Lesson.Date}/${entry.Lesson.ID}`, entry]));
  return lessons.map((lesson) => {
    const entry = offered.get(`${lesson.Date}/${lesson.ID}`);
    if (lesson.Change) {
      return h('li', { class: 'done', dataset: { id: String(lesson.ID), date: lesson.Date } },
        lessonName(lesson), h('br'), h('strong', {}, `Решено. ${changeText(lesson, lesson.Change)}`));
    }
    return h('li', { dataset: { id: String(lesson.ID), date: lesson.Date } }, h('strong', {}, lessonName(lesson)),
      entry ? choiceForm(entry, absenceId) : h('p', { class: 'note' }, 'Варианты загружаются…'));
  });
}

async function showAbsence(id, lessonsKnown = null) {
  openAbsence = id;
  touchedSection.hidden = false;
  if (lessonsKnown) touchedList.replaceChildren(...touchedItems(lessonsKnown, null, id));
  const loaded = await withLoading(touchedStatus, 'Подбор вариантов…', () => Promise.all([
    getObject(`/api/absences/${id}`), getList(`/api/absences/${id}/proposals`)]), refusalOf);
  if (!loaded || openAbsence !== id) return;
  const [absence, proposals] = loaded;
  const lessons = absence.Lessons || [];
  touchedTitle.textContent = `Затронутые занятия: ${absenceWho(absence)}`;
  touchedList.replaceChildren(...touchedItems(lessons, proposals, id));
  if (lessons.length === 0) touchedList.replaceChildren(h('li', {}, 'В эти дни у отсутствующего нет утверждённых занятий.'));
}

absenceForm.addEventListener('submit', async (event) => {
  event.preventDefault();
  const absence = { IDTeacher: Number(absenceForm.elements.IDTeacher.value) || 0, IDClassroom: 0,
    From: absenceForm.elements.From.value, To: absenceForm.elements.To.value || absenceForm.elements.From.value,
    Note: absenceForm.elements.Note.value.trim() };
  const lack = !absence.IDTeacher ? ['IDTeacher', 'Выберите преподавателя.']
    : !dayOf(absence.From) ? ['From', 'Укажите первый день отсутствия.']
      : absence.To < absence.From ? ['To', 'Последний день отсутствия раньше первого.'] : null;
  if (lack) {
    setStatus(absenceAnswer, 'error', lack[1]);
    absenceForm.elements[lack[0]].focus();
    return;
  }
  setStatus(absenceAnswer, 'loading', 'Сохранение…');
  try {
    const added = await request('POST', '/api/absences/', absence);
    const lessons = added?.Lessons || [];
    setStatus(absenceAnswer, 'ok', `Отсутствие внесено. Затронуто занятий: ${lessons.length}.`);
    absenceForm.elements.Note.value = '';
    await Promise.all([loadAbsences(), showAbsence(added.ID, lessons)]);
  } catch (error) {
    setStatus(absenceAnswer, 'error', refusalOf(error));
    if (error.field && absenceForm.elements[error.field]) absenceForm.elements[error.field].focus();
  }
});

// ---- The day. ----

async function showDay() {
  const date = dayOfPage();
  const query = new URLSearchParams(location.search);
  query.set('date', date);
  history.replaceState(null, '', `?${query}`);
  workbookLink.href = `/api/timetable/workbook?by=group&date=${date}`;
  if (!absenceForm.elements.From.value || !absenceForm.elements.To.value) {
    absenceForm.elements.From.value = date;
    absenceForm.elements.To.value = date;
  }
  dayInfo.textContent = longDate(date);
  getObject(`/api/terms/day?date=${date}`)
    .then((day) => { if (date === dayOfPage()) dayInfo.textContent = `${longDate(date).replace(/\.?$/, '.')} ${dayInfoText(day)}`; })
    .catch(() => {});
  await Promise.all([loadAbsences(), loadSheet()]);
}

function moveDay(days) {
  dayInput.value = addDays(dayOfPage(), days);
  showDay();
}

const wanted = new URLSearchParams(location.search);
dayInput.value = dayOf(wanted.get('date')) ? wanted.get('date') : workingDay();
// The printed sheet alone, as a link can ask for it.
if (wanted.get('print') === '1') document.body.classList.add('print-sheet');

dayInput.addEventListener('change', () => { if (dayOf(dayInput.value)) showDay(); });
document.getElementById('prev-day').addEventListener('click', () => moveDay(-1));
document.getElementById('next-day').addEventListener('click', () => moveDay(1));
document.getElementById('print').addEventListener('click', () => window.print());
absenceForm.elements.From.addEventListener('change', () => {
  if (absenceForm.elements.To.value < absenceForm.elements.From.value) absenceForm.elements.To.value = absenceForm.elements.From.value;
});

const [canWrite, people] = await Promise.all([mayWrite(document.querySelector('main')),
  Promise.all([getList('/api/teacher/'), getList('/api/classroom/')]).catch((error) => {
    setStatus(status, 'error', errorText(error));
    return [[], []];
  })]);
writable = canWrite;
[teachers, rooms] = people;
rememberTeachers(teachers);
teachers.sort((a, b) => fullName(a).localeCompare(fullName(b), 'ru'));
rooms.sort((a, b) => a.Name.localeCompare(b.Name, 'ru', { numeric: true }));
absenceForm.elements.IDTeacher.replaceChildren(...options(teachers, fullName, '— выберите —'));
if (!writable) absenceForm.querySelector('fieldset').disabled = true;
await showDay();
