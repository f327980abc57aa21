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

// A status line: kind is 'loading', 'error', 'ok' or '' (hidden).
export function setStatus(element, kind, text = '') {
  element.classList.add('status');
  element.classList.remove('loading', 'error', 'ok');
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
