// Schedule page: generate a week from the database, look at it group by
// group with what it left unplaced, print it, publish it as the approved
// timetable; the generator's input files are refreshed apart.
import { errorText, getList, request } from './api.js';
import { h, setStatus, weekdayKeys } from './dom.js';
import { bellsInOrder, groupNames, groupWeek, lessonCount, saveWeek, savedWeek } from './week.js';
import { translate } from './wording.js';

const status = document.getElementById('schedule-status');
const inputsButton = document.getElementById('refresh-inputs');
const generateButton = document.getElementById('generate');
const printButton = document.getElementById('print');
const publishButton = document.getElementById('publish');
const groupSelect = document.getElementById('group-select');
const stamp = document.getElementById('week-stamp');
const grids = document.getElementById('week');
const unplacedSection = document.getElementById('unplaced');
const unplacedList = document.getElementById('unplaced-list');
const problems = document.getElementById('publish-problems');
const dialog = document.getElementById('publish-dialog');
const replaces = document.getElementById('publish-replaces');
const confirmButton = document.getElementById('publish-confirm');
const allGroups = '*';
const countNames = { groups: 'групп', teachers: 'преподавателей' };
const parityNames = { odd: 'нечётных неделях', even: 'чётных неделях', both: 'всех неделях' };

// Why the generator left lessons out, as the server names it.
const reasons = {
  'the daily limit': 'дневной предел: у группы уже три занятия в день',
  'the teacher is fully booked': 'преподаватель занят в свободные часы группы',
  'the teacher is unavailable then': 'преподаватель недоступен в свободные часы группы',
  'no free room of the needed kind': 'нет свободной аудитории нужного вида',
  'no lessons left to place': 'не осталось часов для занятий (или вид дисциплины вне сетки)',
  "no period fits the day's layout": 'нет подходящего места в сетке дня',
  'the teacher is blocked': 'преподаватель заблокирован',
};

let week = null;
let bells = [];

// The bell schedule only labels the periods; the page works without it.
getList('/api/bellschedule/').then((lessons) => {
  bells = bellsInOrder(lessons);
  if (week) render();
}, () => {});

function fillGroups() {
  const names = groupNames(week.days);
  const previous = groupSelect.value;
  groupSelect.replaceChildren(...names.map((name) => h('option', { value: name }, name)),
    h('option', { value: allGroups }, 'все группы'));
  groupSelect.value = names.includes(previous) || previous === allGroups ? previous : (names[0] ?? allGroups);
  groupSelect.disabled = names.length === 0;
}

function renderUnplaced() {
  const unplaced = week.unplaced;
  unplacedSection.hidden = !Array.isArray(unplaced);
  if (!Array.isArray(unplaced)) return;
  if (unplaced.length === 0) {
    unplacedList.replaceChildren(h('p', { class: 'status ok' }, 'Все занятия недели поставлены.'));
    return;
  }
  unplacedList.replaceChildren(h('div', { class: 'table-wrap' }, h('table', { class: 'unplaced-lessons' },
    h('caption', {}, `Группы и дисциплины, которым не хватило занятий: ${unplaced.length}`),
    h('thead', {}, h('tr', {}, ['Группа', 'Дисциплина', 'Преподаватель', 'Поставлено', 'Причина']
      .map((text) => h('th', { scope: 'col' }, text)))),
    h('tbody', {}, unplaced.map((u) => h('tr', {},
      h('td', {}, u.Half ? `${u.Group} (подгр. ${u.Half === 'A' ? 'А' : 'Б'})` : u.Group),
      h('td', {}, u.Subject), h('td', {}, u.Teacher),
      h('td', {}, `${u.Placed} из ${u.Needed}`),
      h('td', {}, reasons[u.Reason] || u.Reason || 'причина не известна', blockerOf(u))))))));
}

// What in the week keeps the lesson out, as the server words it, with a
// link to the week of the teacher or the group in the way.
function blockerOf(u) {
  if (!u.Blocker) return null;
  let link = null;
  if (u.BlockerKind === 'teacher' && u.BlockerId) {
    link = h('a', { href: `/timetable/?kind=teacher&id=${u.BlockerId}` }, 'расписание преподавателя');
  } else if (u.BlockerKind === 'group' && groupNames(week.days).includes(u.BlockerName)) {
    link = h('a', { href: '#week', onclick: () => { groupSelect.value = u.BlockerName; render(); } }, `неделя ${u.BlockerName}`);
  }
  return h('div', { class: 'blocker' }, h('small', { lang: 'en' }, u.Blocker), link ? [' ', link] : null);
}

function render() {
  const names = groupNames(week.days);
  const when = new Date(week.generated);
  stamp.textContent = `Неделя сгенерирована ${when.toLocaleString('ru-RU')}${week.seed !== undefined ? ` (вариант ${week.seed})` : ''}.`;
  renderUnplaced();
  if (names.length === 0) {
    grids.replaceChildren(h('p', { class: 'status error' },
      'Генератор не поставил ни одной группы: в базе нет групп с нагрузкой.'));
    printButton.disabled = true;
    publishButton.disabled = true;
    return;
  }
  printButton.disabled = false;
  publishButton.disabled = false;
  const chosen = groupSelect.value === allGroups ? names : [groupSelect.value];
  grids.replaceChildren(...chosen.map((name) => groupWeek(week.days, name, bells)));
}

function show(saved) {
  week = saved;
  fillGroups();
  render();
}

inputsButton.addEventListener('click', async () => {
  inputsButton.disabled = true;
  setStatus(status, 'loading', 'Обновление входных данных из базы…');
  try {
    const answer = await request('POST', '/api/schedule/inputs');
    if (answer && typeof answer.Result === 'string') {
      // Besides the message the answer counts what was written.
      const counts = Object.entries(answer).filter(([key, value]) => key !== 'Result' && typeof value === 'number')
        .map(([key, value]) => `${countNames[key.toLowerCase()] || key}: ${value}`);
      setStatus(status, 'ok', `Готово: входные данные записаны${counts.length ? ' (' + counts.join(', ') + ')' : ''}.`);
    } else {
      setStatus(status, 'error', `Ошибка: ${answer && answer.Error ? translate(answer.Error) : 'сервер не подтвердил запись'}`);
    }
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    inputsButton.disabled = false;
  }
});

generateButton.addEventListener('click', async () => {
  generateButton.disabled = true;
  problems.hidden = true;
  setStatus(status, 'loading', 'Генерация недели…');
  grids.setAttribute('aria-busy', 'true');
  try {
    const answer = await request('GET', '/api/schedule/week');
    if (!answer || !Array.isArray(answer.Days) || answer.Days.length !== 7) throw new Error('генератор прислал не семь дней');
    // A week without a lesson says what the college lacks, not that all is placed.
    const empty = answer.Days.every((tables) => !tables || tables.every((table) => lessonCount(table) === 0));
    show(saveWeek(answer.Days, { seed: answer.Seed, unplaced: empty ? null : answer.Unplaced || [] }));
    const done = answer.Completed;
    if (empty) {
      setStatus(status, 'warn', 'Неделя пуста: генератору не из чего её строить. Сначала внесите группы, преподавателей, '
        + 'дисциплины и нагрузку (порядок — «С чего начать» на главной странице), затем обновите входные данные.');
    } else {
      setStatus(status, 'ok', done && done.Placed > 0
        ? `Неделя сгенерирована; поиск доставил занятий: ${done.Placed} (за ${done.Searched_ms} мс).`
        : 'Неделя сгенерирована.');
    }
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    generateButton.disabled = false;
    grids.removeAttribute('aria-busy');
  }
});

// What a publish for `parity` replaces: the stored lessons of the week's
// groups in those weeks.
async function describeReplaced(parity) {
  const names = new Set(groupNames(week.days));
  const query = parity === 'both' ? '' : `?parity=${parity}`;
  setStatus(replaces, 'loading', 'Смотрим, что сейчас утверждено…');
  try {
    const days = await Promise.all(weekdayKeys.map((day) => getList(`/api/timetable/day/${day}${query}`)));
    const stored = days.flat().filter((lesson) => names.has(lesson.Group));
    const list = [...names].join(', ');
    setStatus(replaces, '', '');
    replaces.hidden = false;
    replaces.textContent = stored.length
      ? `Утверждённое расписание групп ${list} на ${parityNames[parity]} (занятий: ${stored.length}) будет заменено этой неделей.`
      : `У групп ${list} на ${parityNames[parity]} утверждённого расписания пока нет; эта неделя станет им.`;
    confirmButton.disabled = false;
  } catch (error) {
    setStatus(replaces, 'error', errorText(error));
    confirmButton.disabled = true;
  }
}

function chosenParity() {
  return dialog.querySelector('input[name="parity"]:checked').value;
}

publishButton.addEventListener('click', () => {
  problems.hidden = true;
  confirmButton.disabled = true;
  dialog.showModal();
  describeReplaced(chosenParity());
});
for (const radio of dialog.querySelectorAll('input[name="parity"]')) {
  radio.addEventListener('change', () => describeReplaced(chosenParity()));
}

dialog.addEventListener('close', async () => {
  if (dialog.returnValue !== 'publish') return;
  publishButton.disabled = true;
  setStatus(status, 'loading', 'Публикация недели…');
  try {
    const parity = chosenParity();
    const answer = await request('POST', '/api/schedule/publish', { Days: week.days, Parity: parity });
    setStatus(status, 'ok', `Опубликовано на ${parityNames[parity]}: групп ${answer.Groups}, занятий ${answer.Lessons}.`);
    status.append(' ', h('a', { href: '/timetable/' }, 'Открыть утверждённое расписание'));
  } catch (error) {
    setStatus(status, 'error', errorText(error));
    if (error.problems?.length) {
      problems.replaceChildren(h('ul', { class: 'problems' }, error.problems.map((text) => h('li', {}, translate(text)))));
      problems.hidden = false;
    }
  } finally {
    publishButton.disabled = false;
  }
});

groupSelect.addEventListener('change', render);
printButton.addEventListener('click', () => window.print());

const saved = savedWeek();
if (saved) show(saved);
else grids.replaceChildren(h('p', {}, 'Неделя ещё не сгенерирована: нажмите «Сгенерировать неделю».'));
