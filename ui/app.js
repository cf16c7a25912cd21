import { aufrufen, hoeren } from './bruecke.js';

const setzeText = (id, text) => { document.getElementById(id).textContent = text; };

hoeren('bruecke-bereit', () => {
  const el = document.getElementById('ereignis');
  el.textContent = 'Ereignisse: verbunden';
  el.dataset.zustand = 'verbunden';
});

try {
  setzeText('version', await aufrufen('get_app_version'));
} catch (e) {
  const f = document.getElementById('fehler');
  f.hidden = false;
  f.textContent = String(e);
}
