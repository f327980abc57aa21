// Home page: what the college holds, and the study plans with their subjects.
import { errorText, getList } from './api.js';
import { h, withLoading, byId } from './dom.js';

const status = document.getElementById('plan-status');
const counts = document.getElementById('counts');
const plans = document.getElementById('plans');

const countOf = [
  ['/api/group/', 'групп', '/group/'],
  ['/api/teacher/', 'преподавателей', '/teacher/'],
  ['/api/classroom/', 'аудиторий', '/classroom/'],
  ['/api/subject/', 'дисциплин', '/subject/'],
];

const data = await withLoading(status, 'Загрузка…', async () => {
  const lists = await Promise.all([
    ...countOf.map(([path]) => getList(path)),
    getList('/api/studyplan/'), getList('/api/subjectofplan/'), getList('/api/specialty/'),
  ]);
  return lists;
}, errorText);

if (data) {
  const [groups, teachers, classrooms, subjects, studyplans, planSubjects, specialties] = data;
  counts.replaceChildren(...[groups, teachers, classrooms, subjects].map((list, i) =>
    h('li', {}, h('a', { href: countOf[i][2] }, h('strong', { class: 'number' }, String(list.length)), ' ', countOf[i][1]))));

  const subjectById = byId(subjects);
  const specialtyById = byId(specialties);
  if (studyplans.length === 0) {
    plans.replaceChildren(h('p', {}, 'Учебных планов пока нет.'));
  } else {
    plans.replaceChildren(...studyplans.map((plan) => {
      const specialty = specialtyById.get(plan.IDSpecialty);
      const rows = planSubjects.filter((s) => s.IDPlan === plan.ID);
      const total = rows.reduce((sum, s) => sum + s.Hoursquantitytotal, 0);
      const title = specialty ? `${specialty.Code} ${specialty.Name}` : `Специальность № ${plan.IDSpecialty}`;
      return h('article', { class: 'plan' },
        h('h3', {}, `План № ${plan.ID}: ${title}`),
        rows.length === 0 ? h('p', {}, 'Дисциплин в плане нет.') :
          h('table', {},
            h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, 'Дисциплина'), h('th', { scope: 'col', class: 'num' }, 'Часов'))),
            h('tbody', {}, rows.map((row) => {
              const subject = subjectById.get(row.IDSubject);
              return h('tr', {}, h('td', {}, subject ? subject.Name : `№ ${row.IDSubject} (нет такой дисциплины)`),
                h('td', { class: 'num' }, String(row.Hoursquantitytotal)));
            })),
            h('tfoot', {}, h('tr', {}, h('th', { scope: 'row' }, 'Всего'), h('td', { class: 'num' }, String(total))))));
    }));
  }
} else {
  counts.replaceChildren();
  plans.replaceChildren();
}
