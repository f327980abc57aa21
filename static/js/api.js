// Every call to the JSON API goes through here: the access token from the
// browser's storage is attached, and every way a call can fail becomes one
// ApiError with a message a member of staff can read.

import { translate } from './wording.js';

const tokenKey = 'timetable.token';

export function storedToken() {
  try {
    return localStorage.getItem(tokenKey) || '';
  } catch {
    return '';
  }
}

export function storeToken(token) {
  if (token) localStorage.setItem(tokenKey, token);
  else localStorage.removeItem(tokenKey);
}

export class ApiError extends Error {
  // `answer` is the server's JSON answer, when it sent one: a refused write
  // names its field ("Field") or lists its problems ("Problems").
  constructor(message, status = 0, answer = null) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.field = typeof answer?.Field === 'string' ? answer.Field : '';
    this.code = typeof answer?.Code === 'string' ? answer.Code : '';
    this.problems = Array.isArray(answer?.Problems) ? answer.Problems.map(String) : [];
    // A refused edit of the timetable names the lessons it collides with.
    this.conflicts = Array.isArray(answer?.Conflicts) ? answer.Conflicts : [];
    // A refused delete lists what still refers to the record.
    this.references = Array.isArray(answer?.References) ? answer.References : [];
    this.serverText = typeof answer?.Error === 'string' ? answer.Error : '';
    this.version = typeof answer?.Version === 'number' ? answer.Version : null;
    // A 409 says what happened: "version" (the data changed since it was
    // read), "collision" (see the conflicts) or "busy" (send it again).
    this.conflict = typeof answer?.Conflict === 'string' ? answer.Conflict : '';
  }
  // The database (or the server itself) could not be reached: the data is
  // unknown, which is not the same as "there is none".
  get unavailable() {
    return this.status === 0 || this.status === 503;
  }
}

function messageFor(status, serverText) {
  switch (status) {
    case 503:
      return 'Не удалось загрузить данные: база данных недоступна. Попробуйте позже.';
    case 401:
      return 'Нет доступа: введите действующий ключ доступа на странице «Вход».';
    case 404:
      return serverText ? `Запись не найдена: ${translate(serverText)}.` : 'Адрес не найден на сервере (404).';
    case 409:
      return `Расписание сейчас меняет кто-то другой: ${translate(serverText) || 'повторите позже'}.`;
    case 422:
      return `Сервер не принял данные: ${translate(serverText)}.`;
    case 501:
      return 'Сервер пока не умеет отвечать на этот запрос (501).';
    default:
      return `Сервер ответил ошибкой ${status}${serverText ? ': ' + translate(serverText) : ''}.`;
  }
}

// The response body as a JSON value; an empty body is null.
async function readBody(response) {
  const text = await response.text();
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError('Сервер прислал ответ, который не удалось прочитать.', response.status);
  }
}

// One API call. Answers the decoded JSON body; throws ApiError when the
// server is out of reach or answers with an HTTP error status.
export async function request(method, path, body) {
  const headers = { Accept: 'application/json' };
  const token = storedToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError('Не удалось загрузить данные: сервер не отвечает.', 0);
  }
  if (!response.ok) {
    let answer = null;
    try {
      answer = await readBody(response);
    } catch {
      // The status alone tells enough.
    }
    const serverText = answer && typeof answer.Error === 'string' ? answer.Error : '';
    throw new ApiError(messageFor(response.status, serverText), response.status, answer);
  }
  return readBody(response);
}

// A list: the API writes null where some lookups find nothing.
export async function getList(path) {
  const answer = await request('GET', path);
  if (answer === null) return [];
  if (!Array.isArray(answer)) {
    if (answer && typeof answer.Error === 'string') throw new ApiError(`Ошибка сервера: ${answer.Error}`, 200);
    throw new ApiError('Сервер прислал не список, а что-то другое.', 200);
  }
  return answer;
}

export async function getObject(path) {
  const answer = await request('GET', path);
  if (answer && typeof answer.Error === 'string') throw new ApiError(`Ошибка сервера: ${answer.Error}`, 200);
  return answer;
}

// A write: the server answers {"Result": …} or {"Error": …} with status 200
// (a refused field adds "Field" and "Code"). Answers {ok, message, field,
// code, serverText}; throws when the server could not be asked or answered
// with an error status.
export async function write(method, path, record) {
  const answer = await request(method, path, record);
  if (answer && typeof answer.Result === 'string') return { ok: true, message: answer.Result };
  if (answer && typeof answer.Error === 'string') {
    return { ok: false, message: answer.Error, serverText: answer.Error, field: typeof answer.Field === 'string' ? answer.Field : '',
      code: typeof answer.Code === 'string' ? answer.Code : '' };
  }
  return { ok: false, message: 'Сервер не подтвердил запись (пустой ответ).' };
}

// Whether writes need a key and whether `token` (by default the stored
// one) is one the server accepts: {protected, valid}. Throws ApiError when
// the server cannot be asked.
export async function access(token = storedToken()) {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  let response;
  try {
    response = await fetch('/api/access', { headers, cache: 'no-store' });
  } catch {
    throw new ApiError('Не удалось проверить ключ: сервер не отвечает.', 0);
  }
  if (!response.ok) throw new ApiError(messageFor(response.status, ''), response.status);
  const answer = await readBody(response);
  return { protected: Boolean(answer?.Protected), valid: Boolean(answer?.Valid) };
}

export function errorText(error) {
  return error instanceof ApiError ? error.message : `Ошибка на странице: ${error.message}`;
}
