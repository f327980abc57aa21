// What the pages say in Russian for what the server answers in English.
// The API's texts stay as they are; a refused write of a record names its
// field ("Field") and often its kind ("Code"), and the page words it from
// those. The sentences of the timetable's rules and edits are put into
// Russian here, phrase by phrase, in one place; a text that still holds an
// English word is shown as the server's, so nothing is passed off wrongly.

// A refused write of a record: its field, the answer's code and text.
export function refusalText({ field, code, serverText }, description) {
  const label = description?.fields.find((f) => f.key === field)?.label;
  if (code === 'duplicate') {
    return description?.duplicate || `Такая запись уже есть${label ? ` (поле «${label}»)` : ''}.`;
  }
  if (code === 'blank') return `Поле «${label || field}» не может состоять из одних пробелов.`;
  const missing = /^no (.+) with ID (\d+)$/.exec(serverText || '');
  if (missing) return `Нет записи № ${missing[2]} для поля «${label || field}»: выберите другую.`;
  if (field === 'Hoursquantity') return 'Число часов должно быть больше нуля.';
  if (field === 'ID') return 'Не указана запись, которую нужно изменить.';
  if (/^error (add|update|delete)/i.test(serverText || '')) return 'Сервер не принял запись.';
  return translate(serverText);
}

const fixed = new Map([
  ['database unavailable', 'база данных недоступна'],
  ['access denied', 'нет доступа: введите действующий ключ на странице «Вход»'],
  ['changed by another edit', 'расписание группы изменили в другом окне'],
  ['no such teaching load', 'такой строки нагрузки нет'],
  ['moved', 'занятие перенесено'],
  ['swapped', 'занятия поменялись местами'],
  ['added', 'занятие добавлено'],
  ['removed', 'занятие удалено'],
  ['restored', 'занятие возвращено'],
  ['the edit can be made', 'правку можно сделать'],
  ['the week was not published', 'неделя не опубликована, причины ниже'],
  ['the database refused the edit', 'база данных не приняла правку'],
  ['the database refused to store the week', 'база данных не приняла неделю'],
  ['the stored timetable is being changed by another request; publish again', 'утверждённое расписание сейчас меняет другой запрос; опубликуйте ещё раз'],
  ['cannot build the workbook', 'не удалось собрать книгу Excel'],
]);

const dayName = { monday: 'понедельник', tuesday: 'вторник', wednesday: 'среда', thursday: 'четверг',
  friday: 'пятница', saturday: 'суббота', sunday: 'воскресенье' };
const dayIn = { monday: 'в понедельник', tuesday: 'во вторник', wednesday: 'в среду', thursday: 'в четверг',
  friday: 'в пятницу', saturday: 'в субботу', sunday: 'в воскресенье' };

// Phrase by phrase, in this order (the longer phrases first).
const phrases = [
  [/^no lesson (\d+) in the stored timetable$/, 'занятия № $1 нет в утверждённом расписании'],
  [/^lesson (\d+) was entered without its teacher.*$/, 'занятие № $1 внесено без преподавателя: опубликуйте неделю группы заново или добавьте занятие снова'],
  [/^the stored timetable kept being changed.*$/, 'расписание всё время меняли другие правки; повторите'],
  [/^IDClassroom is missing and the teacher has no room of their own$/, 'не указана аудитория, а у преподавателя нет своего кабинета'],
  [/^a lesson cannot be swapped with itself$/, 'занятие нельзя поменять местами с самим собой'],
  [/\bgroup (\S+) is not in the database/g, 'группы $1 нет в базе данных'],
  [/\broom ([^,:;]+?) is not in the database/g, 'аудитории $1 нет в базе данных'],
  [/\bteacher ([^,:;]+?) is not in the database/g, 'преподавателя $1 нет в базе данных'],
  [/\bsubject ([^,:;]+?) is not in the group's teaching load/g, 'дисциплины $1 нет в нагрузке группы'],
  [/^(monday|tuesday|wednesday|thursday|friday|saturday|sunday)([,:]) /, (_, day, mark) => `${dayName[day]}${mark} `],
  [/ \(half ([AB])\)/g, (_, half) => ` (подгр. ${half === 'A' ? 'А' : 'Б'})`],
  [/ and (group|another lesson)/g, ' и $1'],
  [/practice of a computer subject needs a computer room, and /g, 'практике компьютерной дисциплины нужен компьютерный класс, а '],
  [/\bhalf A of group /g, 'подгруппа А группы '],
  [/\bhalf B of group /g, 'подгруппа Б группы '],
  [/\bgroup number /g, 'номер группы '],
  [/\broom name /g, 'название аудитории '],
  [/ is not one of the rooms of teacher /g, ' — не кабинет преподавателя '],
  [/\bgroup /g, 'группа '],
  [/\bteacher /g, 'преподаватель '],
  [/\brooms\b/g, 'аудитории'],
  [/\broom /g, 'аудитория '],
  [/\bsubject /g, 'дисциплина '],
  [/ already has a lesson /g, ' уже занята '],
  [/ already teaches /g, ' уже ведёт занятие '],
  [/ is already taken /g, ' уже занята '],
  [/ is unavailable /g, ' отмечен(а) недоступным(ой) '],
  [/ has (\d+) seats for (\d+) students of /g, ': $1 мест на $2 студентов — '],
  [/ has no computers/g, ' без компьютеров'],
  [/ has (\d+) lessons /g, ': $1 занятий '],
  [/, more than (\d+)/g, ', больше $1'],
  [/ has a free period inside the day /g, ': окно в дне '],
  [/ has a free period between lessons /g, ': окно между занятиями '],
  [/ does not study дисциплина (\d+): it is not in its teaching load/g, ' не изучает дисциплину № $1: её нет в нагрузке группы'],
  [/ has (\d+) students and is not split into halves/g, ': $1 студентов, группа не делится на подгруппы'],
  [/ names several subjects of the group's teaching load/g, ' подходит к нескольким дисциплинам нагрузки группы'],
  [/ names (\d+) groups/g, ' носят $1 группы'],
  [/ names (\d+) аудитории/g, ' носят $1 аудитории'],
  [/: the group has two tables that day/g, ': у группы две таблицы в этот день'],
  [/: lessons on Sunday; only Monday to Saturday are stored/g, ': занятия в воскресенье; хранятся только дни с понедельника по субботу'],
  [/\bno teacher\b/g, 'не указан преподаватель'],
  [/\bno room\b/g, 'не указана аудитория'],
  [/the bell schedule has no row for period (\d+)/g, 'в расписании звонков нет строки для занятия $1'],
  [/\bon (monday|tuesday|wednesday|thursday|friday|saturday|sunday)\b/g, (_, day) => dayIn[day]],
  // The server counts periods from 0; staff, and the pages, from 1.
  [/\bat periods (\d+) to (\d+)/g, (_, from, to) => `${Number(from) + 1}–${Number(to) + 1} пары`],
  [/\bat period (\d+)/g, (_, period) => `${Number(period) + 1} пара`],
  [/, period (\d+)/g, (_, period) => `, ${Number(period) + 1} пара`],
  [/\bodd weeks\b/g, 'нечётные недели'],
  [/\beven weeks\b/g, 'чётные недели'],
  [/\bin the stored timetable\b/g, 'в утверждённом расписании'],
  [/^the database refused to read .*$/, 'база данных не дала прочитать данные'],
  [/^a teacher, room or group of the week was booked by another change meanwhile.*$/, 'преподавателя, аудиторию или группу недели тем временем заняла другая правка; опубликуйте ещё раз'],
  [/\banother lesson\b/g, 'другое занятие'],
];

// A server's text in Russian; one the phrases do not cover is shown as it
// is, as the server's answer.
export function translate(text) {
  if (!text) return '';
  if (fixed.has(text)) return fixed.get(text);
  let russian = text;
  for (const [pattern, replacement] of phrases) russian = russian.replace(pattern, replacement);
  return /[A-Za-z]{3,}/.test(russian.replace(/«[^»]*»/g, '')) ? `ответ сервера: ${text}` : russian;
}

// A list of texts (warnings, problems) in Russian, joined.
export const translateAll = (texts) => texts.map(translate).join('; ');
