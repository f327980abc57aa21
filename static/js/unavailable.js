// A teacher's unavailable periods on the teacher card: a grid of the six
// teaching days by the eleven periods, one check box per cell (a day's or
// a period's heading marks or clears the whole column or row), saved as a
// whole list. The generator keeps the teacher out of a marked period and a
// hand edit of the timetable may not put them there; the teacher's approved
// lessons that fall in a marked period are listed when the marks are saved.
import { ApiError, errorText, getList, request } from './api.js';
import { h, dayNames, setStatus, weekdayKeys } from './dom.js';
import { periods } from './week.js';
import { deniedError, linkSignIn, readOnlyNote } from './access.js';

const key = (weekday, period) => `${weekday}/${period}`;

// The editor for `teacher`; `bells` are the bell rows in period order.
// `readOnly`: the marks are shown, and nothing can change them (writes
// need a key this browser does not have).
export function unavailabilityEditor(teacher, bells, { readOnly = false } = {}) {
  const status = h('p', { class: 'status', role: 'status', hidden: true });
  const boxes = new Map();
  const cell = (weekday, day, period) => {
    const bell = bells[period] ? ` (${bells[period].Timestart}–${bells[period].Timeend})` : '';
    const box = h('input', {
      type: 'checkbox',
      'aria-label': `${dayNames[day]}, ${period + 1} пара${bell}`,
      dataset: { weekday, period: String(period) },
      disabled: readOnly,
    });
    boxes.set(key(weekday, period), box);
    return h('td', {}, box);
  };
  // Marks every box of a day or a period, or clears them when all are marked.
  const toggle = (chosen) => {
    const all = chosen.every((box) => box.checked);
    for (const box of chosen) box.checked = !all;
  };
  const dayBoxes = (weekday) => [...boxes.values()].filter((box) => box.dataset.weekday === weekday);
  const periodBoxes = (period) => [...boxes.values()].filter((box) => box.dataset.period === String(period));
  const grid = h('table', { class: 'unavailable-grid' },
    h('caption', {}, 'Отмеченные занятия преподаватель вести не может. Щелчок по дню или номеру занятия отмечает весь столбец или строку.'),
    h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Пара'),
      weekdayKeys.map((weekday, i) => h('th', { scope: 'col' }, h('button', {
        type: 'button', class: 'toggle', 'aria-label': `Весь день: ${dayNames[i + 1]}`, onclick: () => toggle(dayBoxes(weekday)),
        disabled: readOnly,
      }, dayNames[i + 1]))))),
    h('tbody', {}, Array.from({ length: periods }, (_, period) => h('tr', {},
      h('th', { scope: 'row' }, h('button', {
        type: 'button', class: 'toggle', 'aria-label': `${period + 1} пара во все дни`, onclick: () => toggle(periodBoxes(period)),
        disabled: readOnly,
      }, String(period + 1)),
      bells[period] ? h('span', { class: 'bell' }, `${bells[period].Timestart}–${bells[period].Timeend}`) : null),
      weekdayKeys.map((weekday, i) => cell(weekday, i + 1, period))))));

  const marked = () => [...boxes.values()].filter((box) => box.checked)
    .map((box) => ({ Weekday: box.dataset.weekday, Period: Number(box.dataset.period) }));
  const show = (list) => {
    for (const box of boxes.values()) box.checked = false;
    for (const { Weekday, Period } of list) {
      const box = boxes.get(key(Weekday, Period));
      if (box) box.checked = true;
    }
  };

  const save = h('button', { type: 'button', class: 'primary', disabled: true }, 'Сохранить недоступность');
  const clear = h('button', { type: 'button', disabled: true }, 'Снять все отметки');
  const path = `/api/unavailability/teacher/${teacher.ID}`;

  save.addEventListener('click', async () => {
    save.disabled = true;
    setStatus(status, 'loading', 'Сохранение…');
    try {
      const answer = await request('PUT', path, marked());
      show(await getList(path));
      const saved = `Сохранено: отмечено занятий — ${answer?.Periods ?? marked().length}. `
        + 'Сгенерируйте неделю заново, чтобы генератор их учёл.';
      // The approved lessons the marks now fall on: the stored timetable
      // keeps them until they are moved by hand.
      const taken = new Set(marked().map(({ Weekday, Period }) => key(Weekday, Period)));
      const clashes = (await getList(`/api/timetable/teacher/${teacher.ID}`))
        .filter((lesson) => taken.has(key(lesson.Weekday, lesson.Period)));
      if (clashes.length === 0) {
        setStatus(status, 'ok', saved);
      } else {
        setStatus(status, 'warn', `${saved} На отмеченное время приходятся утверждённые занятия (${clashes.length}): `
          + clashes.map((l) => `${dayNames[weekdayKeys.indexOf(l.Weekday) + 1]}, ${l.Period + 1} пара — ${l.Subject}, гр. ${l.Group}`
            + ` (${l.Parity === 'even' ? 'чётная' : 'нечётная'} неделя)`).join('; ')
          + '. Перенесите их на странице «Утверждённое расписание».');
      }
    } catch (error) {
      setStatus(status, 'error', errorText(error));
      if (deniedError(error)) linkSignIn(status);
    } finally {
      save.disabled = false;
    }
  });
  clear.addEventListener('click', () => show([]));

  const section = h('section', { class: 'unavailable', 'aria-labelledby': `unavailable-${teacher.ID}` },
    h('h3', { id: `unavailable-${teacher.ID}` }, 'Недоступность'),
    readOnly ? readOnlyNote() : h('p', { class: 'note' }, 'Отметьте занятия, в которые преподаватель не может вести уроки, и сохраните.'),
    h('div', { class: 'table-wrap' }, grid),
    readOnly ? null : h('div', { class: 'buttons' }, save, clear),
    status);

  (async () => {
    setStatus(status, 'loading', 'Загрузка отметок…');
    try {
      show(await getList(path));
      setStatus(status, '');
      save.disabled = readOnly;
      clear.disabled = readOnly;
    } catch (error) {
      const text = error instanceof ApiError && error.status === 500
        ? `Отметки недоступности не хранятся в этой базе данных. ${errorText(error)}`
        : errorText(error);
      setStatus(status, 'error', text);
    }
  })();
  return section;
}
