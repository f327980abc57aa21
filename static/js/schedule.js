// Schedule page: refresh the generator's inputs from the database, generate
// a week, look at it group by group, print it or download it as a workbook.
import { errorText, getList, request } from './api.js';
import { h, setStatus } from './dom.js';
import { bellsInOrder, groupNames, groupWeek, saveWeek, savedWeek } from './week.js';

const status = document.getElementById('schedule-status');
const inputsButton = document.getElementById('refresh-inputs');
const generateButton = document.getElementById('generate');
const printButton = document.getElementById('print');
const groupSelect = document.getElementById('group-select');
const stamp = document.getElementById('week-stamp');
const grids = document.getElementById('week');
const allGroups = '*';
const countNames = { groups: 'групп', teachers: 'преподавателей' };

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

function render() {
  const names = groupNames(week.days);
  const when = new Date(week.generated);
  stamp.textContent = `Неделя сгенерирована ${when.toLocaleString('ru-RU')}.`;
  if (names.length === 0) {
    grids.replaceChildren(h('p', { class: 'status error' },
      'Генератор не поставил ни одной группы: входные файлы пусты или не прочитаны. Обновите входные данные из базы и сгенерируйте снова.'));
    printButton.disabled = true;
    return;
  }
  printButton.disabled = false;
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
      setStatus(status, 'ok', `Готово: ${answer.Result}${counts.length ? ' (' + counts.join(', ') + ')' : ''}. Теперь можно сгенерировать неделю.`);
    } else {
      setStatus(status, 'error', `Ошибка: ${answer && answer.Error ? answer.Error : 'сервер не подтвердил запись'}`);
    }
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    inputsButton.disabled = false;
  }
});

generateButton.addEventListener('click', async () => {
  generateButton.disabled = true;
  setStatus(status, 'loading', 'Генерация недели…');
  grids.setAttribute('aria-busy', 'true');
  try {
    const days = await request('GET', '/api/schedule/generate');
    if (!Array.isArray(days) || days.length !== 7) throw new Error('генератор прислал не семь дней');
    show(saveWeek(days));
    setStatus(status, 'ok', 'Неделя сгенерирована.');
  } catch (error) {
    setStatus(status, 'error', errorText(error));
  } finally {
    generateButton.disabled = false;
    grids.removeAttribute('aria-busy');
  }
});

groupSelect.addEventListener('change', render);
printButton.addEventListener('click', () => window.print());

const saved = savedWeek();
if (saved) show(saved);
else grids.replaceChildren(h('p', {}, 'Неделя ещё не сгенерирована: нажмите «Сгенерировать неделю».'));
