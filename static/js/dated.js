// Dates on the pages: how a date is written and chosen, how a change of a
// lesson on a date is told, and the date picker of the approved
// timetable's group, teacher and room views.
import { access, ApiError, errorText, getList, getObject } from './api.js';
import { h, setStatus, teacherName, withLoading } from './dom.js';
import { translate } from './wording.js';

const pad = (n) => String(n).padStart(2, '0');

// A local calendar day as the API writes it: YYYY-MM-DD.
export function isoDate(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The day a YYYY-MM-DD names, at local noon (no daylight-saving edge can
// move it to another day); null for anything else.
export function dayOf(iso) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || '');
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  return isoDate(date) === iso ? date : null;
}

export function addDays(iso, days) {
  const date = dayOf(iso);
  date.setDate(date.getDate() + days);
  return isoDate(date);
}

// The day a planner most likely works on: today in the morning, when the
// day's changes are still being made, and the next day from noon; a
// Sunday has no lessons, so Monday instead.
export function workingDay(now = new Date()) {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12);
  if (now.getHours() >= 12) day.setDate(day.getDate() + 1);
  if (day.getDay() === 0) day.setDate(day.getDate() + 1);
  return isoDate(day);
}

export const shortDate = (iso) => `${iso.slice(8, 10)}.${iso.slice(5, 7)}`;
export const fullDate = (iso) => `${iso.slice(8, 10)}.${iso.slice(5, 7)}.${iso.slice(0, 4)}`;

// «вторник, 3 марта 2027 г.»
export function longDate(iso) {
  const date = dayOf(iso);
  return date ? date.toLocaleDateString('ru-RU', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }) : iso;
}

export const parityWords = { odd: 'нечётная неделя', even: 'чётная неделя' };

// What the term's calendar says of a day (GET /api/terms/day).
export function dayInfoText(day) {
  if (!day) return '';
  if (day.IDTerm === 0) return 'Дата вне учебных семестров: занятий нет.';
  const week = `${day.Week}-я неделя семестра, ${parityWords[day.Parity] || ''}`;
  if (!day.Teaching) return `${week}. Занятий нет${day.Note ? `: ${day.Note}` : ' (воскресенье или выходной)'}.`;
  return `${week}.`;
}

// Why a substitute is proposed, as the planner reads it.
export const whyWords = { subject: 'ведёт этот предмет', group: 'ведёт эту группу', free: 'свободен' };

export const kindWords = { substitute: 'Замена преподавателя', room: 'Другая аудитория', move: 'Перенос', cancel: 'Отмена' };

// What a change does to its lesson, in one line: the lesson's own fields
// already show what happens on the date, `Replaces` what the pattern had.
export function changeText(lesson, change) {
  const was = change.Replaces || {};
  switch (change.Kind) {
    case 'substitute':
      return `Замена: ${teacherName(lesson.IDTeacher, lesson.Teacher)}${was.Teacher ? ` вместо ${teacherName(was.IDTeacher, was.Teacher)}` : ''}`;
    case 'room':
      return `Аудитория ${lesson.Room}${was.Room ? ` вместо ${was.Room}` : ''}`;
    case 'move':
      return `Перенесено на ${lesson.Period}-ю пару${was.Period !== undefined ? ` с ${was.Period}-й` : ''}`;
    case 'cancel':
      return 'Занятие отменено';
    default:
      return 'Изменено';
  }
}

// A lesson named for a list: «гр. ИСП-24-1, 2-я пара: Математика (Иванова А.С., ауд. 201)».
export function lessonName(l) {
  const half = l.Half ? ` (подгр. ${l.Half === 'A' ? 'А' : 'Б'})` : '';
  const who = [teacherName(l.IDTeacher, l.Teacher), l.Room ? `ауд. ${l.Room}` : ''].filter(Boolean).join(', ');
  const when = l.Date ? `${shortDate(l.Date)}, ` : '';
  return `${when}гр. ${l.Group}${half}, ${l.Period}-я пара: ${l.Subject}${who ? ` (${who})` : ''}`;
}

// The page's stylesheet of dated views, added once.
export function useDatedStyles() {
  if (document.querySelector('link[data-dated]')) return;
  document.head.append(h('link', { rel: 'stylesheet', href: '/static/css/dated.css', dataset: { dated: '' } }));
}

// One day of a group, teacher or room: its lessons by period, a changed
// lesson marked with what it replaces and why, a cancelled one struck through.
export function datedTable(lessons, kind) {
  const sorted = [...lessons].sort((a, b) => a.Period - b.Period || (a.Half || '').localeCompare(b.Half || ''));
  const columns = { group: ['Преподаватель', 'Аудитория'], teacher: ['Группа', 'Аудитория'], room: ['Группа', 'Преподаватель'] }[kind];
  const value = (l, column) => ({ Преподаватель: teacherName(l.IDTeacher, l.Teacher), Аудитория: l.Room, Группа: l.Group }[column] || '—');
  return h('table', { class: 'dated-day' },
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Пара'), h('th', { scope: 'col' }, 'Дисциплина'),
      columns.map((c) => h('th', { scope: 'col' }, c)), h('th', { scope: 'col' }, 'Изменение'))),
    h('tbody', {}, sorted.map((l) => {
      const change = l.Change;
      const cancelled = change?.Kind === 'cancel';
      const half = l.Half ? ` (подгр. ${l.Half === 'A' ? 'А' : 'Б'})` : '';
      return h('tr', { class: [change ? 'changed' : '', cancelled ? 'cancelled' : ''].join(' ').trim() || null,
        dataset: { id: String(l.ID), kind: change?.Kind || '' } },
      h('th', { scope: 'row' }, String(l.Period), l.Timestart ? h('span', { class: 'bell' }, ` ${l.Timestart}–${l.Timeend}`) : ''),
      h('td', {}, cancelled ? h('s', {}, l.Subject + half) : l.Subject + half),
      columns.map((c) => h('td', {}, cancelled ? h('s', {}, value(l, c)) : value(l, c))),
      h('td', { class: 'change' }, change ? [h('strong', {}, changeText(l, change)),
        change.Why ? h('span', { class: 'why' }, `Причина: ${change.Why}`) : ''] : ''));
    })));
}

// The date picker of the timetable page's group, teacher and room views:
// with a date, the view shows that date's lessons with the day's changes
// (GET …?date=); without one, `show` draws the weekly pattern as ever.
// Answers the show function to use in place of `show`.
export function withDates(show, { kindSelect, whichSelect, paritySelect, view, status }) {
  useDatedStyles();
  const input = h('input', { type: 'date', id: 'on-date', name: 'date' });
  const clear = h('button', { type: 'button', id: 'clear-date' }, 'Вся неделя');
  const field = h('span', { class: 'field inline dated-field' }, h('label', { for: 'on-date' }, 'На дату'), input, clear);
  paritySelect.closest('.field').after(field);
  const wanted = new URLSearchParams(location.search).get('date');
  if (dayOf(wanted)) input.value = wanted;

  async function showDated() {
    const kind = kindSelect.value;
    const date = dayOf(input.value) ? input.value : '';
    const dated = date && kind !== 'day';
    paritySelect.disabled = Boolean(dated);
    input.disabled = kind === 'day';
    clear.disabled = !date || kind === 'day';
    if (!dated) return show();
    const id = whichSelect.value;
    history.replaceState(null, '', `?${new URLSearchParams({ kind, ...(id ? { id } : {}), date })}`);
    if (!id) {
      view.replaceChildren(h('p', {}, 'Выберите, чьё расписание показать.'));
      return undefined;
    }
    view.setAttribute('aria-busy', 'true');
    const loaded = await withLoading(status, 'Загрузка расписания на дату…', () => Promise.all([
      getList(`/api/timetable/${kind}/${encodeURIComponent(id)}?date=${date}`),
      getObject(`/api/terms/day?date=${date}`).catch(() => null),
    ]), errorText);
    view.removeAttribute('aria-busy');
    // The choice changed while this was loading: the later call draws.
    if (input.value !== date || whichSelect.value !== id || kindSelect.value !== kind) return undefined;
    if (!loaded) {
      view.replaceChildren();
      return undefined;
    }
    const [lessons, day] = loaded;
    const name = whichSelect.selectedOptions[0]?.textContent || '';
    const changed = lessons.filter((l) => l.Change).length;
    view.replaceChildren(
      h('h2', {}, `${name} — ${longDate(date)}`),
      day ? h('p', { class: 'note day-info' }, dayInfoText(day)) : '',
      lessons.length ? h('div', { class: 'table-wrap' }, datedTable(lessons, kind)) : h('p', {}, 'Занятий в этот день нет.'),
      h('p', { class: 'note' }, `Занятий: ${lessons.length}; изменено: ${changed}. `,
        h('a', { href: `/changes/?date=${date}` }, 'Все замены дня'), '.',
        kind === 'room' ? '' : [' ', h('a', { href: `/api/calendar/${kind}/${encodeURIComponent(id)}.ics` },
          'Календарь семестра для телефона (.ics)'), '.']));
    setStatus(status, '');
    return lessons;
  }

  input.addEventListener('change', showDated);
  clear.addEventListener('click', () => {
    input.value = '';
    showDated();
  });
  return showDated;
}

const fieldWords = {
  Date: 'Дата', From: 'С', To: 'По', FirstDay: 'Первый день', LastDay: 'Последний день', DaysOff: 'Дни без занятий',
  Name: 'Название', FirstWeek: 'Первая неделя', IDTeacher: 'Преподаватель', IDClassroom: 'Аудитория', Period: 'Пара',
  Kind: 'Вариант', IDSlot: 'Занятие', IDAbsence: 'Отсутствие',
};

// A refused write of the calendar, an absence or a change, worded from
// the answer's status and field; the server's text only where neither
// says enough (and then in Russian where the wording knows it).
export function refusalOf(error) {
  if (!(error instanceof ApiError)) return errorText(error);
  const what = fieldWords[error.field];
  const overlap = /overlap/i.test(error.serverText);
  if (error.status === 400 && what) return `Поле «${what}»: неверная дата или диапазон дат (конец раньше начала или слишком длинный).`;
  if (error.status === 422) {
    if (overlap) return 'Семестр пересекается с другим семестром: их даты не должны накладываться.';
    if (error.field === 'LastDay') return 'Последний день семестра раньше первого.';
    if (error.field === 'DaysOff') return 'Дни без занятий должны лежать внутри семестра, и их конец — не раньше начала.';
    if (what) return `Сервер не принял поле «${what}»: ${translate(error.serverText)}.`;
  }
  return error.message;
}

// Whether this browser may write: false where writes need a key and none
// the server accepts is kept (then the page says so and shows its data
// only); true when the server cannot be asked, so its answer tells.
export async function mayWrite(container) {
  let state;
  try {
    state = await access();
  } catch {
    return true;
  }
  if (!state.protected || state.valid) return true;
  container.querySelector('h1')?.after(h('p', { class: 'status info read-only' },
    'Только просмотр: изменения защищены ключом. Чтобы вносить их, введите ключ на странице ',
    h('a', { href: '/auth/' }, '«Вход»'), '.'));
  return false;
}
