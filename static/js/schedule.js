// Schedule page: generate a week from the database (built on the server as
// a job the page follows and may cancel), look at it group by group in the
// college's week shape with what it left unplaced, print it, download it as
// a workbook, publish it as the approved timetable; the generator's input
// files are refreshed apart.
import { ApiError, errorText, getList, request } from './api.js';
import { h, pager, rememberTeachers, setStatus, teacherName, weekdayKeys } from './dom.js';
import { bellsInOrder, groupNames, groupWeek, lessonCount, saveWeek, savedWeek } from './week.js';
import { translate } from './wording.js';

const status = document.getElementById('schedule-status');
const inputsButton = document.getElementById('refresh-inputs');
const generateButton = document.getElementById('generate');
const cancelButton = document.getElementById('cancel-generation');
const workbookButton = document.getElementById('workbook');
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
// How many group weeks «все группы» shows on one screen.
const groupsPerScreen = 10;
const countNames = { groups: 'групп', teachers: 'преподавателей' };
const parityNames = { odd: 'нечётных неделях', even: 'чётных неделях', both: 'всех неделях' };

// Why the generator left lessons out, as the server names it.
const reasons = {
  'the daily limit': 'дневной предел: у группы уже три занятия в день',
  'the teacher is fully booked': 'преподаватель занят в свободные часы группы',
  'the teacher is unavailable then': 'преподаватель недоступен в свободные часы группы',
  'no free room of the needed kind': 'нет свободной аудитории нужного вида',
  'the teacher has no room': 'у преподавателя нет своей аудитории',
  'no lessons left to place': 'не осталось часов для занятий',
  "no period fits the day's layout": 'нет подходящего места в сетке дня',
  'the teacher is blocked': 'преподаватель заблокирован',
};

// Lessons that the weekly grid does not hold (a practice, a course project).
const outsideTheGrid = 'outside the weekly timetable';

let week = null;
let bells = [];
let shape = null;
// The job building a week on the server, while it runs.
let job = null;

// The bell schedule only labels the periods and the shape only trims the
// grid; the page works without either.
getList('/api/bellschedule/').then((lessons) => {
  bells = bellsInOrder(lessons);
  if (week) render();
}, () => {});
// The teachers only let the week show names as staff write them.
getList('/api/teacher/').then((teachers) => {
  rememberTeachers(teachers);
  if (week) render();
}, () => {});
request('GET', '/api/schedule/shape').then((answer) => {
  shape = answer && Array.isArray(answer.Days) ? answer : null;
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

// Lines that read alike are one line: per group, subject, teacher and
// reason, the halves of a group together, with the lessons missing counted.
function unplacedLines(list) {
  const lines = new Map();
  for (const u of list) {
    const key = JSON.stringify([u.Group, u.Subject, u.Teacher, u.Reason]);
    const missing = Math.max(0, (u.Needed || 0) - (u.Placed || 0));
    const line = lines.get(key);
    if (line) {
      if (u.Half) line.halves.push(u.Half);
      line.missing += missing;
    } else {
      lines.set(key, { ...u, halves: u.Half ? [u.Half] : [], missing });
    }
  }
  return [...lines.values()];
}

const halfNames = { A: 'А', B: 'Б' };

function groupText(line) {
  if (line.halves.length === 0) return line.Group;
  return `${line.Group} (подгр. ${line.halves.map((half) => halfNames[half] || half).join(' и ')})`;
}

// A teacher of the week, by the name the generator gave, as staff write it.
function staffTeacher(name) {
  return teacherName(week.teacherIds?.[name], name);
}

// Where a line can be acted on: its load line, its teacher's and its
// group's approved week.
function lineLinks(line) {
  const teacherId = week.teacherIds?.[line.Teacher];
  const groupId = week.groupIds?.[line.Group];
  const links = [h('a', { href: `/load/?filter=${encodeURIComponent(line.Group)}`, 'aria-label': `нагрузка группы ${line.Group}` },
    'нагрузка')];
  if (teacherId) {
    links.push(h('a', { href: `/timetable/?kind=teacher&id=${teacherId}`, 'aria-label': `неделя преподавателя ${staffTeacher(line.Teacher)}` },
      'неделя преподавателя'));
  }
  if (groupId) {
    links.push(h('a', { href: `/timetable/?kind=group&id=${groupId}`, 'aria-label': `неделя группы ${line.Group}` }, 'неделя группы'));
  }
  return h('ul', { class: 'line-links' }, links.map((link) => h('li', {}, link)));
}

function renderUnplaced() {
  const unplaced = week.unplaced;
  unplacedSection.hidden = !Array.isArray(unplaced);
  if (!Array.isArray(unplaced)) return;
  const lines = unplacedLines(unplaced);
  const missing = lines.filter((line) => line.Reason !== outsideTheGrid);
  const outside = lines.filter((line) => line.Reason === outsideTheGrid);
  const parts = [];
  if (missing.length === 0) {
    parts.push(h('p', { class: 'status ok' }, 'Все занятия недели поставлены.'));
  } else {
    const total = missing.reduce((sum, line) => sum + line.missing, 0);
    parts.push(h('div', { class: 'table-wrap' }, h('table', { class: 'unplaced-lessons' },
      h('caption', {}, `Не хватает занятий: ${total} (строк: ${missing.length})`),
      h('thead', {}, h('tr', {}, ['Группа', 'Дисциплина', 'Преподаватель', 'Не хватает', 'Причина', 'Где поправить']
        .map((text) => h('th', { scope: 'col' }, text)))),
      h('tbody', {}, missing.map((line) => h('tr', {},
        h('td', {}, groupText(line)), h('td', {}, line.Subject), h('td', {}, staffTeacher(line.Teacher)),
        h('td', { class: 'count' }, String(line.missing),
          h('small', {}, ` (нужно ${line.Needed} в неделю${line.halves.length > 1 ? ' каждой подгруппе' : ''})`)),
        h('td', {}, reasons[line.Reason] || line.Reason || 'причина не известна', blockerOf(line)),
        h('td', {}, lineLinks(line))))))));
  }
  if (outside.length > 0) {
    parts.push(h('div', { class: 'table-wrap outside-grid' }, h('table', { class: 'outside-lessons' },
      h('caption', {}, 'Вне сетки расписания (практика, курсовое проектирование): в неделю не ставятся'),
      h('thead', {}, h('tr', {}, ['Группа', 'Дисциплина', 'Преподаватель', 'Занятий в неделю', 'Где поправить']
        .map((text) => h('th', { scope: 'col' }, text)))),
      h('tbody', {}, outside.map((line) => h('tr', {},
        h('td', {}, groupText(line)), h('td', {}, line.Subject), h('td', {}, staffTeacher(line.Teacher)),
        h('td', {}, `вне сетки (${line.Needed})`), h('td', {}, lineLinks(line))))))));
  }
  unplacedList.replaceChildren(...parts);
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
    workbookButton.disabled = true;
    return;
  }
  printButton.disabled = false;
  publishButton.disabled = false;
  workbookButton.disabled = false;
  if (groupSelect.value !== allGroups) {
    grids.replaceChildren(groupWeek(week.days, groupSelect.value, bells, shape, week.teacherIds || {}));
    return;
  }
  // Every group: a screen of groupsPerScreen at a time, every one printed.
  const weeks = names.map((name) => groupWeek(week.days, name, bells, shape, week.teacherIds || {}));
  grids.replaceChildren(...[pager(weeks, weeks.map(() => 1), groupsPerScreen), ...weeks].filter(Boolean));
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

const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// What the page says while the server builds the week.
function progressText(state) {
  return state.Of > 0 ? `Генерация недели: размещено ${state.Placed} из ${state.Of}…` : 'Генерация недели…';
}

// Starts building a week on the server and follows it, showing how far the
// search is, until it ends; answers its last state: {State: "done" or
// "cancelled", Week}. A week the server could not build throws.
async function buildWeek() {
  const started = await request('POST', '/api/schedule/week/jobs/');
  job = started.Job;
  cancelButton.disabled = false;
  cancelButton.hidden = false;
  try {
    for (;;) {
      const state = await request('GET', `/api/schedule/week/jobs/${job}`);
      if (state.State !== 'running') {
        if (state.State === 'failed') {
          const text = state.Answer && typeof state.Answer.Error === 'string' ? translate(state.Answer.Error) : '';
          throw new ApiError(state.Status === 503
            ? 'Не удалось построить неделю: база данных недоступна. Попробуйте позже.'
            : `Не удалось построить неделю${text ? ': ' + text : ''}.`, state.Status, state.Answer);
        }
        return state;
      }
      if (!cancelButton.disabled) setStatus(status, 'loading', progressText(state));
      await pause(250);
    }
  } finally {
    job = null;
    if (document.activeElement === cancelButton) generateButton.focus();
    cancelButton.hidden = true;
  }
}

// A cancelled search ends with the best week it had found so far.
cancelButton.addEventListener('click', async () => {
  if (!job) return;
  cancelButton.disabled = true;
  setStatus(status, 'loading', 'Поиск останавливается…');
  try {
    await request('DELETE', `/api/schedule/week/jobs/${job}`);
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  }
});

generateButton.addEventListener('click', async () => {
  generateButton.disabled = true;
  problems.hidden = true;
  setStatus(status, 'loading', 'Генерация недели…');
  grids.setAttribute('aria-busy', 'true');
  try {
    const ended = await buildWeek();
    const answer = ended.Week;
    if (!answer || !Array.isArray(answer.Days) || answer.Days.length !== 7) throw new Error('генератор прислал не семь дней');
    // A week without a lesson says what the college lacks, not that all is placed.
    const empty = answer.Days.every((tables) => !tables || tables.every((table) => lessonCount(table) === 0));
    show(saveWeek(answer.Days, { seed: answer.Seed, unplaced: empty ? null : answer.Unplaced || [],
      teacherIds: answer.TeacherIds || {}, groupIds: answer.GroupIds || {} }));
    const done = answer.Completed;
    const searched = done && done.Placed > 0 ? `; поиск доставил занятий: ${done.Placed} (за ${done.Searched_ms} мс)` : '';
    if (empty) {
      setStatus(status, 'warn', 'Неделя пуста: генератору не из чего её строить. Сначала внесите группы, преподавателей, '
        + 'дисциплины и нагрузку (порядок — «С чего начать» на главной странице), затем обновите входные данные.');
    } else if (ended.State === 'cancelled') {
      setStatus(status, 'warn', `Поиск остановлен: показана лучшая неделя, найденная к этому моменту${searched}.`);
    } else {
      setStatus(status, 'ok', searched ? `Неделя сгенерирована${searched}.` : 'Неделя сгенерирована.');
    }
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    generateButton.disabled = false;
    grids.removeAttribute('aria-busy');
  }
});

// The workbook of the week on screen: the page sends the very week it shows.
workbookButton.addEventListener('click', async () => {
  if (!week) return;
  workbookButton.disabled = true;
  setStatus(status, 'loading', 'Книга Excel готовится…');
  try {
    let response;
    try {
      response = await fetch('/api/schedule/week/workbook', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ Days: week.days }),
      });
    } catch {
      throw new ApiError('Не удалось скачать книгу: сервер не отвечает.', 0);
    }
    if (!response.ok) throw new ApiError(`Сервер не построил книгу Excel (ошибка ${response.status}).`, response.status);
    const url = URL.createObjectURL(await response.blob());
    const link = h('a', { href: url, download: 'timetable.xlsx', hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    setStatus(status, 'ok', 'Книга Excel с неделей, что на экране, скачана.');
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    workbookButton.disabled = false;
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
