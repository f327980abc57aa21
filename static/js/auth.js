// Access key: kept in this browser and sent with every API call.
import { access, errorText, storedToken, storeToken } from './api.js';
import { setStatus } from './dom.js';

const form = document.getElementById('token-form');
const input = document.getElementById('token');
const state = document.getElementById('token-state');
const forget = document.getElementById('forget');

function showState() {
  const set = storedToken() !== '';
  state.textContent = set ? 'Ключ сохранён в этом браузере и отправляется с каждым запросом к API.'
    : 'Ключ не задан: данные можно смотреть, а изменения пройдут, только если сервер их не защищает.';
  forget.disabled = !set;
}

// The key is asked about before it is kept: a key the server does not
// accept is not stored.
form.addEventListener('submit', async (event) => {
  event.preventDefault();
  const status = document.getElementById('auth-status');
  const token = input.value.trim();
  if (!token) {
    setStatus(status, 'error', 'Введите ключ доступа.');
    input.focus();
    return;
  }
  setStatus(status, 'loading', 'Проверка ключа…');
  let answer;
  try {
    answer = await access(token);
  } catch (error) {
    setStatus(status, 'error', errorText(error));
    return;
  }
  if (answer.protected && !answer.valid) {
    setStatus(status, 'error', 'Ключ не подходит: сервер его не принимает. Проверьте ключ у администратора.');
    input.select();
    return;
  }
  storeToken(token);
  input.value = '';
  setStatus(status, 'ok', answer.protected ? 'Ключ проверен и сохранён: изменения разрешены.'
    : 'Ключ сохранён. Этот сервер изменения не защищает: ключ не нужен.');
  showState();
});

forget.addEventListener('click', () => {
  storeToken('');
  setStatus(document.getElementById('auth-status'), 'ok', 'Ключ удалён из браузера.');
  showState();
});

showState();
