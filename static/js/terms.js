// The calendar of terms: each term's first and last day, the parity of its
// first week and its days without lessons; its weeks listed with their
// parity, as the timetable of a date counts them.
import { errorText, getList, request } from './api.js';
import { h, setStatus, withLoading } from './dom.js';
import { addDays, dayOf, fullDate, isoDate, mayWrite, parityWords, refusalOf, shortDate } from './dated.js';

const list = document.getElementById('terms');
const status = document.getElementById('terms-status');
const form = document.getElementById('term-form');
const formTitle = document.getElementById('term-form-title');
const daysOff = document.getElementById('days-off');
const save = document.getElementById('term-save');
const cancel = document.getElementById('term-cancel');
const answer = document.getElementById('term-answer');

let editing = 0;
let writable = true;
let rowCount = 0;

// The Monday of the week holding `iso`.
function mondayOf(iso) {
  const day = dayOf(iso);
  day.setDate(day.getDate() - ((day.getDay() + 6) % 7));
  return isoDate(day);
}

// The term's weeks, Monday to Sunday, the week of its first day the first;
// a week's days off are named beside it.
function weeksOf(term) {
  const weeks = [];
  const other = term.FirstWeek === 'even' ? 'odd' : 'even';
  if (!dayOf(term.FirstDay) || !dayOf(term.LastDay) || term.LastDay < term.FirstDay) return weeks;
  for (let monday = mondayOf(term.FirstDay), n = 1; monday <= term.LastDay && n <= 60; monday = addDays(monday, 7), n++) {
    const sunday = addDays(monday, 6);
    const off = (term.DaysOff || []).filter((d) => d.From <= sunday && d.To >= monday);
    weeks.push({ n, monday, sunday, parity: n % 2 === 1 ? (term.FirstWeek || 'odd') : other, off });
  }
  return weeks;
}

function weekItem(week) {
  const off = week.off.map((d) => `${d.From === d.To ? shortDate(d.From) : `${shortDate(d.From)}–${shortDate(d.To)}`}${d.Note ? ` ${d.Note}` : ''}`);
  return h('li', { class: week.parity },
    `${week.n}. ${shortDate(week.monday)}–${shortDate(week.sunday)}: ${parityWords[week.parity]}`,
    off.length ? h('span', { class: 'off' }, ` (без занятий: ${off.join(', ')})`) : '');
}

function daysOffText(term) {
  const days = term.DaysOff || [];
  if (days.length === 0) return '—';
  return days.map((d) => `${d.From === d.To ? fullDate(d.From) : `${fullDate(d.From)} – ${fullDate(d.To)}`}${d.Note ? ` (${d.Note})` : ''}`).join('; ');
}

function termRows(terms) {
  return terms.flatMap((term) => [
    h('tr', { dataset: { id: String(term.ID) } },
      h('th', { scope: 'row' }, term.Name),
      h('td', {}, `${fullDate(term.FirstDay)} – ${fullDate(term.LastDay)}`),
      h('td', {}, term.FirstWeek === 'even' ? 'чётная' : 'нечётная'),
      h('td', {}, daysOffText(term)),
      h('td', { class: 'actions' }, writable ? [
        h('button', { type: 'button', class: 'edit', onclick: () => startEdit(term), 'aria-label': `Изменить: ${term.Name}` }, 'Изменить'),
        ' ',
        h('button', { type: 'button', class: 'edit', onclick: () => remove(term), 'aria-label': `Удалить: ${term.Name}` }, 'Удалить'),
      ] : '')),
    h('tr', { class: 'weeks-row' }, h('td', { colspan: '5' }, h('details', { class: 'term-weeks' },
      h('summary', {}, `Недели семестра (${weeksOf(term).length})`),
      h('ul', { class: 'weeks' }, weeksOf(term).map(weekItem))))),
  ]);
}

async function load() {
  const terms = await withLoading(status, 'Загрузка календаря…', () => getList('/api/terms/'), errorText);
  if (!terms) return;
  terms.sort((a, b) => a.FirstDay.localeCompare(b.FirstDay));
  if (terms.length === 0) {
    list.replaceChildren(h('p', {}, 'Семестров пока нет: добавьте первый ниже.'));
    return;
  }
  list.replaceChildren(h('div', { class: 'table-wrap' }, h('table', { class: 'terms' },
    h('thead', {}, h('tr', {}, ['Семестр', 'Даты', 'Первая неделя', 'Дни без занятий', 'Действия']
      .map((t) => h('th', { scope: 'col' }, t)))),
    h('tbody', {}, termRows(terms)))));
}

// One range of days off in the form: from, to and a note.
function addDayOffRow(day = { From: '', To: '', Note: '' }) {
  const n = ++rowCount;
  const from = h('input', { type: 'date', id: `off-from-${n}`, value: day.From, required: true });
  const to = h('input', { type: 'date', id: `off-to-${n}`, value: day.To });
  const note = h('input', { id: `off-note-${n}`, value: day.Note, maxlength: '200', placeholder: 'праздник' });
  const row = h('div', { class: 'day-off' },
    h('div', { class: 'field' }, h('label', { for: from.id }, 'С'), from),
    h('div', { class: 'field' }, h('label', { for: to.id }, 'По'), to),
    h('div', { class: 'field' }, h('label', { for: note.id }, 'Что это'), note),
    h('button', { type: 'button', onclick: () => row.remove() }, 'Убрать'));
  from.addEventListener('change', () => { if (!to.value) to.value = from.value; });
  daysOff.append(row);
  return from;
}

function formTerm() {
  const value = (name) => form.elements[name].value.trim();
  return {
    Name: value('Name'), FirstDay: value('FirstDay'), LastDay: value('LastDay'), FirstWeek: value('FirstWeek'),
    IDSemester: 0,
    DaysOff: [...daysOff.querySelectorAll('.day-off')].map((row) => {
      const [from, to, note] = row.querySelectorAll('input');
      return { From: from.value, To: to.value || from.value, Note: note.value.trim() };
    }).filter((d) => d.From),
  };
}

// What the browser can tell before asking the server.
function problemOf(term) {
  if (!term.Name) return ['Name', 'Укажите название семестра.'];
  if (!dayOf(term.FirstDay)) return ['FirstDay', 'Укажите первый день семестра.'];
  if (!dayOf(term.LastDay)) return ['LastDay', 'Укажите последний день семестра.'];
  if (term.LastDay < term.FirstDay) return ['LastDay', 'Последний день семестра раньше первого.'];
  const wrong = term.DaysOff.find((d) => d.To < d.From || d.From < term.FirstDay || d.To > term.LastDay);
  if (wrong) return [null, `Дни без занятий ${fullDate(wrong.From)} – ${fullDate(wrong.To)} должны лежать внутри семестра, конец — не раньше начала.`];
  return null;
}

function startEdit(term) {
  editing = term.ID;
  formTitle.textContent = `Изменить семестр «${term.Name}»`;
  form.elements.Name.value = term.Name;
  form.elements.FirstDay.value = term.FirstDay;
  form.elements.LastDay.value = term.LastDay;
  form.elements.FirstWeek.value = term.FirstWeek === 'even' ? 'even' : 'odd';
  daysOff.replaceChildren();
  for (const day of term.DaysOff || []) addDayOffRow(day);
  save.textContent = 'Сохранить семестр';
  cancel.hidden = false;
  setStatus(answer, '');
  form.elements.Name.focus();
}

function resetForm() {
  editing = 0;
  form.reset();
  daysOff.replaceChildren();
  formTitle.textContent = 'Новый семестр';
  save.textContent = 'Добавить семестр';
  cancel.hidden = true;
}

async function remove(term) {
  if (!confirm(`Удалить семестр «${term.Name}» и его дни без занятий?`)) return;
  let said;
  try {
    await request('DELETE', `/api/terms/${term.ID}`);
    said = ['ok', `Семестр «${term.Name}» удалён.`];
    if (editing === term.ID) resetForm();
  } catch (error) {
    said = ['error', refusalOf(error)];
  }
  await load();
  setStatus(status, ...said);
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const term = formTerm();
  const problem = problemOf(term);
  if (problem) {
    setStatus(answer, 'error', problem[1]);
    if (problem[0]) form.elements[problem[0]].focus();
    return;
  }
  save.disabled = true;
  setStatus(answer, 'loading', 'Сохранение…');
  try {
    if (editing) await request('PUT', `/api/terms/${editing}`, term);
    else await request('POST', '/api/terms/', term);
    setStatus(answer, 'ok', editing ? `Семестр «${term.Name}» сохранён.` : `Семестр «${term.Name}» добавлен.`);
    resetForm();
    await load();
  } catch (error) {
    setStatus(answer, 'error', refusalOf(error));
    if (error.field && form.elements[error.field]) form.elements[error.field].focus();
  } finally {
    save.disabled = false;
  }
});

document.getElementById('add-day-off').addEventListener('click', () => addDayOffRow().focus());
cancel.addEventListener('click', () => {
  resetForm();
  setStatus(answer, '');
});

writable = await mayWrite(document.querySelector('main'));
if (!writable) form.querySelector('fieldset').disabled = true;
await load();
