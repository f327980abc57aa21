// Small helpers for building and updating the page.

// h('td', {class: 'x'}, 'text', child): an element with attributes and children.
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith('on')) element.addEventListener(name.slice(2), value);
    else if (name === 'dataset') Object.assign(element.dataset, value);
    else element.setAttribute(name, value === true ? '' : String(value));
  }
  element.append(...children.flat().filter((c) => c !== null && c !== undefined && c !== false));
  return element;
}

// A status line: kind is 'loading', 'error', 'ok', 'warn', 'info' or ''
// (hidden).
export function setStatus(element, kind, text = '') {
  element.classList.add('status');
  element.classList.remove('loading', 'error', 'ok', 'warn', 'info');
  if (kind) element.classList.add(kind);
  element.textContent = text;
  element.hidden = kind === '';
}

// Runs a loading step with its visible states: a busy line while it runs,
// the error text if it fails. Answers the step's value, or undefined on failure.
export async function withLoading(statusElement, busyText, step, describe) {
  setStatus(statusElement, 'loading', busyText);
  try {
    const value = await step();
    setStatus(statusElement, '');
    return value;
  } catch (error) {
    setStatus(statusElement, 'error', describe(error));
    return undefined;
  }
}

export function byId(list) {
  return new Map(list.map((record) => [record.ID, record]));
}

// The Russian names of the days the generator plans, index = day number.
export const dayNames = ['Воскресенье', 'Понедельник', 'Вторник', 'Среда', 'Четверг', 'Пятница', 'Суббота'];
export const weekdayKeys = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];

export function fullName(teacher) {
  return [teacher.Surname, teacher.Name, teacher.Patronymic].filter(Boolean).join(' ');
}

// «Назад» and «Далее» through a long list of groups, perScreen blocks at a
// time, so that sixty groups are not one endless page: `blocks` are the
// elements, counts[i] the groups block i holds. Blocks off the screen's page
// carry the class off-page, which hides them on screen only: printed, every
// block is there. Answers the pager's bar, or null when one screen holds all.
export function pager(blocks, counts, perScreen) {
  if (blocks.length <= perScreen) return null;
  const pages = Math.ceil(blocks.length / perScreen);
  const total = counts.reduce((n, count) => n + count, 0);
  const before = (i) => counts.slice(0, i).reduce((n, count) => n + count, 0);
  let at = 0;
  const back = h('button', { type: 'button' }, 'Назад');
  const next = h('button', { type: 'button' }, 'Далее');
  const where = h('span', { class: 'note', 'aria-live': 'polite' });
  const turn = (to) => {
    at = Math.max(0, Math.min(pages - 1, to));
    blocks.forEach((block, i) => block.classList.toggle('off-page', Math.floor(i / perScreen) !== at));
    const first = before(at * perScreen) + 1;
    const last = before(Math.min(blocks.length, (at + 1) * perScreen));
    where.textContent = `Группы ${first}–${last} из ${total}`;
    back.disabled = at === 0;
    next.disabled = at === pages - 1;
  };
  back.addEventListener('click', () => turn(at - 1));
  next.addEventListener('click', () => turn(at + 1));
  turn(0);
  return h('nav', { class: 'pager no-print', 'aria-label': 'Группы по страницам' }, back, where, next);
}

// A teacher as staff write one: surname, then the initials of the name and
// the patronymic («Смирнова А.С.»).
export function staffName(teacher) {
  const initials = [teacher.Name, teacher.Patronymic].map((part) => (part || '').trim()).filter(Boolean)
    .map((part) => `${[...part][0].toUpperCase()}.`).join('');
  return [(teacher.Surname || '').trim(), initials].filter(Boolean).join(' ');
}

// The college's teachers by ID, once a page has read them (rememberTeachers).
const knownTeachers = new Map();

export function rememberTeachers(list) {
  knownTeachers.clear();
  for (const teacher of list || []) knownTeachers.set(teacher.ID, teacher);
}

// The teacher `id` as staff write the name; `fallback` (the name the server
// gave, say) where the page knows no teacher of that id.
export function teacherName(id, fallback = '') {
  const teacher = knownTeachers.get(Number(id));
  return (teacher && staffName(teacher)) || fallback;
}
