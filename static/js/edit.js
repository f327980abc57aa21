// Hand edits of a group's approved timetable, for one parity, on the grid
// of the timetable page. A lesson is dragged onto another cell, or picked
// (a click, or Enter on it) and then a cell chosen (a click, or the arrow
// keys and Enter); a cell holding one lesson of the group swaps the two.
// Once a lesson is picked the server is asked about every cell it could go
// to (?check=1, a few at a time) and the grid shows the answers: red where
// a hard rule refuses it, a sign with a count where the move brings
// warnings of its own, plain where it is fine. A warning that the
// lesson's leaving its place brings (a free period left behind) comes with
// every cell alike: it is said once, when the lesson is picked, and colours
// none. The cell under the pointer or the keyboard says its answer in the
// line at the foot of the window. The form below the grid makes the same
// edits without dragging (on a phone it is the way to edit).
// Edits are undone one by one, last first, as far back as the page
// remembers (kept in the browser, so a reload keeps them): an undo puts
// back what the edit took away (?undo=1: only a place taken meanwhile
// refuses it). Delete asks first. When another page changed the group
// meanwhile, the grid is read again and the lessons that changed are marked.
import { ApiError, errorText, getList, request } from './api.js';
import { h, setStatus, dayNames, weekdayKeys, teacherName } from './dom.js';
import { periods } from './week.js';
import { translate, translateAll } from './wording.js';
import { linkSignIn } from './access.js';

const dayName = (weekday) => dayNames[weekdayKeys.indexOf(weekday) + 1] || weekday;
const halfName = (half) => (half === 'A' ? 'подгр. А' : half === 'B' ? 'подгр. Б' : '');
// Periods are numbered from 1 for staff: stored period 0 is «1 пара».
const periodName = (period) => `${Number(period) + 1} пара`;
const describe = (l) => [l.Subject, `гр. ${l.Group}`, halfName(l.Half), teacherName(l.IDTeacher, l.Teacher), `ауд. ${l.Room}`,
  `${dayName(l.Weekday).toLowerCase()}, ${periodName(l.Period)}`].filter(Boolean).join(', ');

// How many checks of a picked lesson's cells are out at once.
const checksAtOnce = 3;

// The version of each group's timetable, kept across the page's redraws.
const versions = new Map();

// The edits of a group and parity that can be undone, last one last, kept
// in the browser's storage: each is what its undo sends.
const mostUndos = 30;
const undoKey = (key) => `timetable.undo.${key}`;
function undoStack(key) {
  try {
    const stack = JSON.parse(localStorage.getItem(undoKey(key)) || '[]');
    return Array.isArray(stack) ? stack : [];
  } catch {
    return [];
  }
}
function keepUndos(key, stack) {
  try {
    localStorage.setItem(undoKey(key), JSON.stringify(stack.slice(-mostUndos)));
  } catch {
    // A browser that keeps nothing forgets the undos with the page.
  }
}

// What the server answered an edit or its check.
async function send(method, path, body) {
  try {
    return { ok: true, answer: await request(method, path, body) };
  } catch (error) {
    if (error instanceof ApiError && error.status === 409) {
      return { ok: false, changed: error.conflict === 'version', error: translate(error.serverText),
        conflicts: error.conflicts, version: error.version };
    }
    // Refused for want of a valid key: the answer links to «Вход».
    const denied = error instanceof ApiError && (error.status === 401 || error.status === 403);
    return { ok: false, failed: true, denied, error: errorText(error) };
  }
}

// Sets up editing on `grid` (the week grid of the group, whose cells carry
// data-weekday and data-period and whose lessons data-id). `reload()` draws
// the page again and answers the lessons it read.
export function groupEditor({ grid, lessons, group, parity, reload, shape, rooms, load, subjects }) {
  const key = `${group.ID}/${parity}`;
  versions.set(key, lessons.reduce((v, l) => Math.max(v, l.Version || 0), versions.get(key) ?? 0));
  const now = () => versions.get(key);
  let picked = null;
  let lastAsked = null;  // the cell whose check is shown
  const checks = new Map();  // "lesson|weekday|period" -> the check's answer
  let leaving = new Set();  // the warnings the picked lesson's leaving its place brings

  const status = h('p', { class: 'status', role: 'status', hidden: true });
  const conflictList = h('ul', { class: 'conflicts', hidden: true, 'aria-label': 'С чем столкнулась правка' });
  const undoButton = h('button', { type: 'button', disabled: undoStack(key).length === 0 }, 'Отменить последнюю правку');
  const undoCount = h('span', { class: 'note', 'aria-live': 'polite' });
  const showUndos = () => {
    const left = undoStack(key).length;
    undoButton.disabled = left === 0;
    undoCount.textContent = left ? `Можно отменить правок: ${left}.` : '';
  };
  showUndos();
  const remember = (undo) => {
    keepUndos(key, [...undoStack(key), undo]);
    showUndos();
  };
  const byId = new Map(lessons.map((l) => [String(l.ID), l]));
  // The cells a lesson may go to: a period the week's shape closes is none.
  const cells = [...grid.querySelectorAll('td[data-weekday]:not(.closed)')];
  const cellAt = (weekday, period) => cells.find((c) => c.dataset.weekday === weekday && Number(c.dataset.period) === period);

  function showConflicts(result) {
    for (const slot of grid.querySelectorAll('.slot.collides')) slot.classList.remove('collides');
    const conflicts = result?.conflicts || [];
    conflictList.replaceChildren(...conflicts.map((l) => h('li', {}, describe(l))));
    conflictList.hidden = conflicts.length === 0;
    for (const l of conflicts) grid.querySelector(`.slot[data-id="${l.ID}"]`)?.classList.add('collides');
  }

  function say(kind, text, result) {
    setStatus(status, kind, text);
    if (result?.denied) linkSignIn(status);
    showConflicts(result);
  }

  function warningsText(answer) {
    const warnings = answer?.Warnings || [];
    return warnings.length ? ` Предупреждения: ${translateAll(warnings)}.` : '';
  }

  // The warnings a move brings of its own: those of its answer that the
  // lesson's leaving its place does not bring anyway.
  const ownWarnings = (answer) => (answer?.Warnings || []).filter((w) => !leaving.has(w));

  // The edit that dropping `lesson` on `cell` makes: a swap with the one
  // lesson of the group there, else a move.
  function editFor(lesson, cell) {
    const there = [...cell.querySelectorAll('.slot')].map((s) => byId.get(s.dataset.id)).filter((l) => l && l !== lesson);
    if (there.length === 1) {
      return { path: '/api/timetable/swap', body: { ID: lesson.ID, With: there[0].ID, Version: now() },
        undo: { kind: 'swap', id: lesson.ID, with: there[0].ID }, done: 'Занятия поменялись местами.' };
    }
    return {
      path: '/api/timetable/move',
      body: { ID: lesson.ID, Weekday: cell.dataset.weekday, Period: Number(cell.dataset.period), Version: now() },
      undo: { kind: 'move', id: lesson.ID, Weekday: lesson.Weekday, Period: lesson.Period, IDClassroom: lesson.IDClassroom },
      done: 'Занятие перенесено.',
    };
  }

  function clearTargets() {
    for (const c of cells) {
      c.classList.remove('target-ok', 'target-warn', 'target-refused');
      delete c.dataset.warnings;
    }
  }

  const ownPlace = (lesson, cell) => cell.dataset.weekday === lesson.Weekday && Number(cell.dataset.period) === lesson.Period;
  const placeName = (cell) => `${dayName(cell.dataset.weekday)}, ${periodName(cell.dataset.period)}`;

  // The server's answer about dropping `lesson` on `cell`, asked once.
  function verdictOf(lesson, cell) {
    const at = `${lesson.ID}|${cell.dataset.weekday}|${cell.dataset.period}`;
    if (!checks.has(at)) {
      const edit = editFor(lesson, cell);
      checks.set(at, send('POST', `${edit.path}?check=1`, edit.body));
    }
    return checks.get(at);
  }

  // Colours `cell` by its answer and names it so for a screen reader.
  function paint(cell, result) {
    cell.classList.remove('target-ok', 'target-warn', 'target-refused');
    delete cell.dataset.warnings;
    let verdict = '';
    if (result.ok) {
      const own = ownWarnings(result.answer).length;
      cell.classList.add(own ? 'target-warn' : 'target-ok');
      if (own) cell.dataset.warnings = String(own);
      verdict = own ? `можно, предупреждений: ${own}` : 'можно';
    } else if (!result.changed && !result.failed) {
      cell.classList.add('target-refused');
      verdict = 'нельзя';
    }
    cell.setAttribute('aria-label', `Поставить сюда: ${placeName(cell)}${verdict ? ` — ${verdict}` : ''}`);
  }

  // Asks about every cell the picked lesson could go to and paints each.
  async function survey(lesson) {
    const queue = cells.filter((c) => !ownPlace(lesson, c));
    let stopped = false;
    const next = async () => {
      while (picked === lesson && queue.length > 0) {
        const cell = queue.shift();
        const result = await verdictOf(lesson, cell);
        if (picked !== lesson) return;
        // Told once: the other askers stop with the queue.
        if (result.changed || result.denied) {
          if (stopped) return;
          stopped = true;
          queue.length = 0;
          if (result.changed) await changedElsewhere(result);
          else say('error', result.error, result);
          return;
        }
        paint(cell, result);
      }
    };
    await Promise.all(Array.from({ length: checksAtOnce }, next));
    if (picked === lesson) grid.removeAttribute('aria-busy');
  }

  // Says what dropping the picked lesson on `cell` would do.
  async function check(cell) {
    if (!picked) return;
    const lesson = picked;
    lastAsked = cell;
    if (ownPlace(lesson, cell)) return;  // its own place: nothing to ask
    const result = await verdictOf(lesson, cell);
    // Only the answer for the cell asked about last is shown: an earlier
    // answer that comes later would speak of a cell the planner has left.
    if (picked !== lesson || lastAsked !== cell) return;
    const where = placeName(cell);
    if (result.ok) {
      paint(cell, result);
      const own = ownWarnings(result.answer);
      say(own.length ? 'warn' : 'ok', `${where}: можно.${own.length ? ` Предупреждения: ${translateAll(own)}.` : ''}`);
    } else if (result.changed) {
      await changedElsewhere(result);
    } else {
      paint(cell, result);
      say('error', `${where}: нельзя — ${result.error}`, result);
    }
  }

  // Another page changed the group: draw it again and mark what changed.
  async function changedElsewhere(result) {
    if (typeof result.version === 'number') versions.set(key, result.version);
    const before = new Map(lessons.map((l) => [l.ID, `${l.Weekday}|${l.Period}|${l.IDClassroom}`]));
    const fresh = await reload();
    const changed = (fresh || []).filter((l) => before.get(l.ID) !== `${l.Weekday}|${l.Period}|${l.IDClassroom}`);
    const note = document.querySelector('.edit-tools .status');
    for (const l of changed) document.querySelector(`.slot[data-id="${l.ID}"]`)?.classList.add('changed');
    if (note) {
      setStatus(note, 'error', 'Расписание группы изменили в другом окне: показано новое'
        + `${changed.length ? ` (изменённые занятия отмечены: ${changed.map((l) => describe(l)).join('; ')})` : ''}. `
        + 'Повторите правку.');
    }
  }

  // Makes an edit; on success remembers how to undo it (an undo itself is
  // not remembered) and draws the page again. Answers what the server said.
  async function apply(edit) {
    say('loading', 'Сохранение…');
    const result = await send('POST', edit.undoing ? `${edit.path}?undo=1` : edit.path, edit.body);
    if (result.changed) {
      await changedElsewhere(result);
      return result;
    }
    if (!result.ok) {
      say('error', result.failed ? result.error : `Нельзя: ${result.error}`, result);
      return result;
    }
    const undo = typeof edit.undo === 'function' ? edit.undo(result.answer) : edit.undo;
    versions.set(key, result.answer.Version);
    if (undo && !edit.undoing) remember(undo);
    await reload();
    const note = document.querySelector('.edit-tools .status');
    if (note) setStatus(note, 'ok', `${edit.done}${warningsText(result.answer)}`);
    for (const id of result.answer.IDs || []) document.querySelector(`.slot[data-id="${id}"]`)?.classList.add('changed');
    // The keyboard stays on the lesson it moved.
    const [first] = result.answer.IDs || [];
    if (first) document.querySelector(`.slot[data-id="${first}"]`)?.focus();
    return result;
  }

  // Removes a lesson once the planner has said yes (`asked`: already asked).
  async function remove(lesson, { asked = false, undoing = false } = {}) {
    if (!asked && !window.confirm(`Удалить занятие: ${describe(lesson)}?`)) return { ok: false };
    say('loading', 'Удаление…');
    const result = await send('DELETE', `/api/timetable/lesson/${lesson.ID}?version=${now()}`);
    if (result.changed) {
      await changedElsewhere(result);
      return result;
    }
    if (!result.ok) {
      say('error', result.error, result);
      return result;
    }
    versions.set(key, result.answer.Version);
    // What the removed lesson was, so that an undo puts it back as it was.
    if (!undoing) {
      remember({ kind: 'add', lesson: { ID: lesson.ID, IDGroup: lesson.IDGroup, IDSubject: lesson.IDSubject,
        IDTeacher: lesson.IDTeacher, Half: lesson.Half, Weekday: lesson.Weekday, Period: lesson.Period,
        IDClassroom: lesson.IDClassroom, Parity: lesson.Parity, Practice: lesson.IsPractice } });
    }
    await reload();
    const note = document.querySelector('.edit-tools .status');
    if (note && !undoing) setStatus(note, 'ok', `Занятие удалено.${warningsText(result.answer)} Его можно вернуть: «Отменить последнюю правку».`);
    return result;
  }

  // Undoes the last remembered edit. A refused undo stays remembered.
  async function undo() {
    const stack = undoStack(key);
    const last = stack.pop();
    if (!last) return;
    keepUndos(key, stack);
    showUndos();
    let result = { ok: false };
    if (last.kind === 'move') {
      result = await apply({ path: '/api/timetable/move', undoing: true, done: 'Правка отменена: занятие на прежнем месте.',
        body: { ID: last.id, Weekday: last.Weekday, Period: last.Period, IDClassroom: last.IDClassroom, Version: now() } });
    } else if (last.kind === 'swap') {
      result = await apply({ path: '/api/timetable/swap', undoing: true, done: 'Правка отменена: занятия на прежних местах.',
        body: { ID: last.id, With: last.with, Version: now() } });
    } else if (last.kind === 'add') {
      const l = last.lesson;
      result = await apply({ path: '/api/timetable/add', undoing: true, done: 'Правка отменена: занятие возвращено.',
        body: { IDGroup: l.IDGroup, IDSubject: l.IDSubject, IDTeacher: l.IDTeacher, Practice: l.Practice, Half: l.Half,
          Weekday: l.Weekday, Period: l.Period, IDClassroom: l.IDClassroom, Parity: l.Parity, Version: now() } });
      // The lesson is back under a new number: earlier edits of it now name that one.
      const [fresh] = result.ok ? result.answer.IDs || [] : [];
      if (fresh) keepUndos(key, renumbered(undoStack(key), l.ID, fresh));
    } else if (last.kind === 'remove') {
      result = { ok: true };
      for (const id of last.ids) {
        const lesson = byId.get(String(id));
        if (lesson) result = await remove(lesson, { asked: true, undoing: true });
        if (!result.ok) break;
      }
      if (result.ok) {
        const note = document.querySelector('.edit-tools .status');
        if (note) setStatus(note, 'ok', 'Правка отменена: добавленное занятие удалено.');
      }
    }
    if (!result.ok) keepUndos(key, [...undoStack(key), last]);
    showUndos();
  }

  // --- Picking and dropping ----------------------------------------------------

  async function pick(lesson) {
    picked = lesson;
    checks.clear();
    leaving = new Set();
    clearTargets();
    for (const slot of grid.querySelectorAll('.slot')) slot.classList.toggle('picked', slot.dataset.id === String(lesson.ID));
    for (const c of cells) {
      c.tabIndex = 0;
      // A target, not a button: it holds the lessons' own buttons.
      c.classList.add('target');
      c.setAttribute('aria-label', `Поставить сюда: ${placeName(c)}`);
    }
    // Busy until every cell has answered.
    grid.setAttribute('aria-busy', 'true');
    const picking = `Выбрано: ${describe(lesson)}. Выберите клетку (стрелки и Enter, или щелчок); Esc — отмена.`;
    say('info', picking);
    // What taking the lesson from its place brings, wherever it goes.
    const away = await send('DELETE', `/api/timetable/lesson/${lesson.ID}?version=${now()}&check=1`);
    if (picked !== lesson) return;
    leaving = new Set(away.ok ? away.answer?.Warnings || [] : []);
    // Said unless another cell's answer took the line meanwhile.
    if (leaving.size > 0 && (lastAsked === null || ownPlace(lesson, lastAsked))) {
      say('info', `${picking} С прежнего места при любом переносе: ${translateAll([...leaving])}.`);
    }
    survey(lesson);
  }

  function unpick() {
    picked = null;
    lastAsked = null;
    grid.removeAttribute('aria-busy');
    clearTargets();
    for (const slot of grid.querySelectorAll('.slot.picked')) slot.classList.remove('picked');
    for (const c of cells) {
      c.removeAttribute('tabindex');
      c.classList.remove('target');
      c.removeAttribute('aria-label');
    }
  }

  async function drop(cell) {
    if (!picked) return;
    const lesson = picked;
    if (cell.dataset.weekday === lesson.Weekday && Number(cell.dataset.period) === lesson.Period) return unpick();
    const edit = editFor(lesson, cell);
    unpick();
    const result = await apply(edit);
    // A refused drop leaves its cell marked beside what it collides with.
    if (!result.ok && !result.changed && !result.failed) cell.classList.add('target-refused');
    // The keyboard stays on the lesson, moved or not.
    if (!result.ok) grid.querySelector(`.slot[data-id="${lesson.ID}"]`)?.focus();
  }

  for (const slot of grid.querySelectorAll('.slot')) {
    const lesson = byId.get(slot.dataset.id);
    if (!lesson) continue;
    slot.classList.add('editable');
    slot.tabIndex = 0;
    slot.draggable = true;
    slot.setAttribute('role', 'button');
    // Named by what it shows; the hint says what the button does.
    slot.setAttribute('aria-describedby', 'edit-hint');
    slot.addEventListener('click', (event) => {
      if (picked && picked !== lesson) return;  // the click chooses its cell
      event.stopPropagation();
      if (picked === lesson) unpick();
      else pick(lesson);
    });
    slot.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        if (picked && picked !== lesson) return;  // the cell's key handles it
        event.preventDefault();
        event.stopPropagation();
        pick(lesson);
        slot.closest('td')?.focus();
      } else if (event.key === 'Delete') {
        event.preventDefault();
        remove(lesson).then(() => grid.isConnected || document.querySelector('.edit-tools button')?.focus());
      }
    });
    slot.addEventListener('dragstart', (event) => {
      event.dataTransfer.setData('text/plain', String(lesson.ID));
      event.dataTransfer.effectAllowed = 'move';
      pick(lesson);
    });
    slot.addEventListener('dragend', () => {
      if (picked === lesson) unpick();
    });
  }

  for (const cell of cells) {
    cell.addEventListener('dragenter', (event) => {
      if (!picked) return;
      event.preventDefault();
      check(cell);
    });
    cell.addEventListener('dragover', (event) => {
      if (picked) event.preventDefault();
    });
    cell.addEventListener('drop', (event) => {
      event.preventDefault();
      drop(cell);
    });
    cell.addEventListener('focus', () => check(cell));
    cell.addEventListener('mouseenter', () => check(cell));
    cell.addEventListener('click', () => drop(cell));
    cell.addEventListener('keydown', (event) => {
      if (!picked) return;
      const weekday = weekdayKeys.indexOf(cell.dataset.weekday);
      const period = Number(cell.dataset.period);
      const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (moves[event.key]) {
        event.preventDefault();
        const [dx, dy] = moves[event.key];
        cellAt(weekdayKeys[weekday + dx], period + dy)?.focus();
      } else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        drop(cell);
      } else if (event.key === 'Escape') {
        const slot = grid.querySelector(`.slot[data-id="${picked.ID}"]`);
        unpick();
        say('', '');
        slot?.focus();
      }
    });
  }
  undoButton.addEventListener('click', undo);

  return h('section', { class: 'edit-tools no-print', 'aria-label': 'Правка расписания' },
    h('p', { class: 'note drag-hint', id: 'edit-hint' }, 'Перетащите занятие в другую клетку или выберите его (щелчок или Enter) и укажите клетку. '
      + 'Клетка с одним занятием группы меняет их местами; Delete на занятии удаляет его. '
      + 'Пока занятие выбрано, клетки показывают, можно ли туда: красная — нельзя, «⚠ n» — можно, но с предупреждениями (n), '
      + 'без отметки — можно.'),
    // The answer stays in sight at the foot of the window while editing.
    h('div', { class: 'edit-feedback', 'aria-live': 'polite' }, status, conflictList),
    h('div', { class: 'buttons' }, undoButton, undoCount),
    editForm({ lessons, group, parity, shape, rooms, load, subjects, apply, remove, say, version: now }));
}

// The same edits through a form.
function editForm({ lessons, group, parity, shape, rooms, load, subjects, apply, remove, say, version }) {
  const lessonOptions = () => lessons.map((l) => h('option', { value: l.ID },
    `${dayName(l.Weekday)}, ${periodName(l.Period)}: ${l.Subject}${l.Half ? ` (${halfName(l.Half)})` : ''}`));
  const select = (id, label, options) => h('div', { class: 'field' }, h('label', { for: id }, label),
    h('select', { id }, options));
  // The days and periods of the week's shape (all of them without one).
  const dayOptions = () => weekdayKeys.map((k, i) => ({ k, i })).filter(({ k }) => !shape || shape.get(k)?.size > 0)
    .map(({ k, i }) => h('option', { value: k }, dayNames[i + 1]));
  const held = shape ? [...new Set([...shape.values()].flatMap((set) => [...set]))].sort((a, b) => a - b)
    : Array.from({ length: periods }, (_, p) => p);
  const periodOptions = () => held.map((p) => h('option', { value: p }, periodName(p)));
  const roomOptions = (first) => [h('option', { value: '' }, first),
    ...[...rooms].sort((a, b) => a.Name.localeCompare(b.Name, 'ru', { numeric: true }))
      .map((r) => h('option', { value: r.ID }, `${r.Name}${r.Iscomputer ? ' (компьютерный)' : ''}, мест: ${r.Placequantity}`))];
  const subjectOptions = () => [...new Map(load.map((row) => [row.IDSubject, row])).values()]
    .map((row) => h('option', { value: row.IDSubject }, subjects.get(row.IDSubject)?.Name ?? `№ ${row.IDSubject}`));

  const action = select('edit-action', 'Правка', [
    h('option', { value: 'move' }, 'перенести занятие'), h('option', { value: 'swap' }, 'поменять два занятия местами'),
    h('option', { value: 'add' }, 'добавить занятие'), h('option', { value: 'remove' }, 'удалить занятие')]);
  const fields = {
    lesson: select('edit-lesson', 'Занятие', lessonOptions()),
    with: select('edit-with', 'С каким занятием', lessonOptions()),
    subject: select('edit-subject', 'Дисциплина (из нагрузки группы)', subjectOptions()),
    half: select('edit-half', 'Подгруппа', [h('option', { value: '' }, 'вся группа'),
      ...(group.Studentsquantity > 16 ? [h('option', { value: 'A' }, 'А'), h('option', { value: 'B' }, 'Б')] : [])]),
    weekday: select('edit-weekday', 'День', dayOptions()),
    period: select('edit-period', 'Занятие №', periodOptions()),
    room: select('edit-room', 'Аудитория', roomOptions('та же / аудитория преподавателя')),
  };
  const shownFor = { move: ['lesson', 'weekday', 'period', 'room'], swap: ['lesson', 'with'],
    add: ['subject', 'half', 'weekday', 'period', 'room'], remove: ['lesson'] };
  const value = (name) => fields[name].querySelector('select').value;
  const byId = new Map(lessons.map((l) => [String(l.ID), l]));
  const actionSelect = action.querySelector('select');
  const showFields = () => {
    for (const [name, field] of Object.entries(fields)) field.hidden = !shownFor[actionSelect.value].includes(name);
  };
  actionSelect.addEventListener('change', showFields);
  showFields();

  // The chosen edit as a request, or a text saying what is missing.
  const chosen = () => {
    const lesson = byId.get(value('lesson'));
    const room = value('room') ? Number(value('room')) : undefined;
    switch (actionSelect.value) {
      case 'move':
        if (!lesson) return 'Выберите занятие.';
        return { path: '/api/timetable/move', done: 'Занятие перенесено.',
          body: { ID: lesson.ID, Weekday: value('weekday'), Period: Number(value('period')), IDClassroom: room, Version: version() },
          undo: { kind: 'move', id: lesson.ID, Weekday: lesson.Weekday, Period: lesson.Period, IDClassroom: lesson.IDClassroom } };
      case 'swap': {
        const other = byId.get(value('with'));
        if (!lesson || !other) return 'Выберите два занятия.';
        return { path: '/api/timetable/swap', body: { ID: lesson.ID, With: other.ID, Version: version() },
          undo: { kind: 'swap', id: lesson.ID, with: other.ID }, done: 'Занятия поменялись местами.' };
      }
      case 'add':
        if (!value('subject')) return 'У группы нет нагрузки: сначала внесите её на странице «Нагрузка».';
        return { path: '/api/timetable/add', done: 'Занятие добавлено.',
          body: { IDGroup: group.ID, IDSubject: Number(value('subject')), Half: value('half'), Weekday: value('weekday'),
            Period: Number(value('period')), IDClassroom: room, Parity: parity, Version: version() },
          undo: (answer) => ({ kind: 'remove', ids: answer.IDs }) };
      default:
        return lesson ? { remove: lesson } : 'Выберите занятие.';
    }
  };

  const checkButton = h('button', { type: 'button' }, 'Проверить');
  const applyButton = h('button', { type: 'submit', class: 'primary' }, 'Применить');
  checkButton.addEventListener('click', async () => {
    const edit = chosen();
    if (typeof edit === 'string') return say('error', edit);
    if (edit.remove) {
      const result = await send('DELETE', `/api/timetable/lesson/${edit.remove.ID}?version=${version()}&check=1`);
      return say(result.ok ? 'ok' : 'error', result.ok ? `Можно.${(result.answer.Warnings || []).length ? ` Предупреждения: ${translateAll(result.answer.Warnings)}.` : ''}` : result.error, result);
    }
    const result = await send('POST', `${edit.path}?check=1`, edit.body);
    if (result.ok) {
      const warnings = result.answer?.Warnings || [];
      say(warnings.length ? 'warn' : 'ok', `Можно.${warnings.length ? ` Предупреждения: ${translateAll(warnings)}.` : ''}`);
    } else {
      say('error', `Нельзя: ${result.error}`, result);
    }
  });
  const form = h('form', { class: 'edit-form' },
    h('fieldset', {}, h('legend', {}, `Правка формой (${parity === 'even' ? 'чётная' : 'нечётная'} неделя)`),
      action, Object.values(fields), h('div', { class: 'buttons' }, checkButton, applyButton)));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const edit = chosen();
    if (typeof edit === 'string') return say('error', edit);
    if (edit.remove) return remove(edit.remove);
    return apply(edit);
  });
  const details = h('details', { class: 'edit-details' }, h('summary', {}, 'Правка формой'), form);
  details.open = window.matchMedia('(max-width: 700px)').matches;
  return details;
}

// The remembered undos with the lesson `from` named `to` instead.
function renumbered(stack, from, to) {
  return stack.map((entry) => {
    const copy = JSON.parse(JSON.stringify(entry));
    if (copy.id === from) copy.id = to;
    if (copy.with === from) copy.with = to;
    if (copy.ids) copy.ids = copy.ids.map((id) => (id === from ? to : id));
    return copy;
  });
}

// What the editor needs besides the lessons: the rooms, the group's load
// and the subjects' names.
export async function editorData(group) {
  const [rooms, load, subjectList] = await Promise.all([
    getList('/api/classroom/'), getList(`/api/teachingload/group/${group.ID}`), getList('/api/subject/')]);
  return { rooms, load, subjects: new Map(subjectList.map((s) => [s.ID, s])) };
}
