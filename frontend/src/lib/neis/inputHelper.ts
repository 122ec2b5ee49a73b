// Handing adopted texts to NEIS from the page: the local NEIS bridge's queries and answers, the paste
// session's state, and the bookmarklets that fill a NEIS input screen from the bridge.
import { isRecord } from '../errors.ts';

/** One student's text for one NEIS field, as the bridge and the paste session hand it over. */
export interface NeisRecord {
  number: number;
  name: string;
  text: string;
}

/** The local NEIS bridge, as NEIS pages and this page reach it. */
export const NEIS_BRIDGE_URL = 'http://localhost:5205/api/neis/opinions';

/** The manual copy list's query: type, then subject (for "subject" with an area), then area. */
export function manualListQuery(recordType: string, area: string): string {
  let query = `type=${encodeURIComponent(recordType)}`;
  if (recordType === 'subject' && area !== '') query += `&subject=${encodeURIComponent(area)}`;
  if (area !== '') query += `&area=${encodeURIComponent(area)}`;
  return query;
}

/** The bookmarklet's query: type and area only. */
export function bookmarkletQuery(recordType: string, area: string): string {
  return `type=${encodeURIComponent(recordType)}${area === '' ? '' : `&area=${encodeURIComponent(area)}`}`;
}

/** The bridge's answer (null counts as empty): the records with a non-blank text, ascending by number. */
export function usableRecords(answer: unknown): NeisRecord[] {
  if (!Array.isArray(answer)) return [];
  const records: NeisRecord[] = [];
  for (const item of answer) {
    if (!isRecord(item)) continue;
    const { number, name, text } = item;
    if (typeof number !== 'number' || typeof text !== 'string' || text.trim() === '') continue;
    records.push({ number, name: typeof name === 'string' ? name : '', text });
  }
  return records.sort((a, b) => a.number - b.number);
}

/** The paste session as the page shows it. */
export interface PasteSession {
  active: boolean;
  index: number;
  total: number;
  number?: number | undefined;
  name?: string | undefined;
  hotkey: string;
  finished: boolean;
}

/** A start's (or an advance's) answer merged into the session; nothing when it is not a map. */
export function sessionFromStart(answer: unknown): PasteSession | null {
  if (!isRecord(answer)) return null;
  return {
    active: answer.active === true,
    index: typeof answer.index === 'number' ? answer.index : 1,
    total: typeof answer.total === 'number' ? answer.total : 0,
    number: typeof answer.number === 'number' ? answer.number : undefined,
    name: typeof answer.name === 'string' ? answer.name : undefined,
    hotkey: typeof answer.hotkey === 'string' ? answer.hotkey : 'Ctrl+V',
    finished: false,
  };
}

/** "neis:paste-advance": its position and student replace the session's, and it is no longer finished. */
export function sessionAdvanced(session: PasteSession | null, payload: unknown): PasteSession | null {
  if (session === null || !isRecord(payload)) return session;
  return {
    ...session,
    index: typeof payload.index === 'number' ? payload.index : session.index,
    total: typeof payload.total === 'number' ? payload.total : session.total,
    number: typeof payload.number === 'number' ? payload.number : session.number,
    name: typeof payload.name === 'string' ? payload.name : session.name,
    finished: false,
  };
}

/** "neis:paste-done". */
export function sessionFinished(session: PasteSession | null): PasteSession | null {
  return session === null ? null : { ...session, finished: true };
}

/** The texts a bookmarklet shows in the NEIS page. */
export interface BookmarkletTexts {
  /** The bridge had nothing to give. */
  empty: string;
  /** At least one row filled: prefix + count + suffix. */
  filledPrefix: string;
  filledSuffix: string;
  /** No row matched. */
  none: string;
}

/**
 * The script of a bookmarklet that fills a NEIS input screen from the bridge: rows whose first cell holds
 * the student's number and whose second cell holds exactly the name get the text in their first text area.
 * Every value goes in through JSON.stringify, and fields are filled through `.value` only, so no text from
 * the bridge or the caller can change what the script does.
 */
export function bookmarkletScript(url: string, texts: BookmarkletTexts): string {
  const T = JSON.stringify(texts);
  return `(function(){var U=${JSON.stringify(url)},T=${T};
function done(n){alert(n>0?T.filledPrefix+n+T.filledSuffix:T.none);}
fetch(U).then(function(r){if(!r.ok)throw new Error('status '+r.status);return r.json();}).then(function(list){
if(!list||!list.length){alert(T.empty);return;}
var d=document,f=d.getElementById('ifrmWorkArea');if(f&&f.contentDocument)d=f.contentDocument;
var g=d.getElementById('subWorkArea');if(g&&g.contentDocument)d=g.contentDocument;
var rows=d.querySelectorAll('table.tbl_type3 tbody tr, table.grid_table tbody tr, table tbody tr'),n=0;
for(var i=0;i<rows.length;i++){var row=rows[i],c=row.cells;if(!c||c.length<3)continue;
var num=(c[0].textContent||'').trim().replace(/[^0-9]/g,''),name=(c[1].textContent||'').trim(),box=row.querySelector('textarea');
if(!num||!name||!box)continue;
for(var j=0;j<list.length;j++){var it=list[j];if(it&&Number(it.number)===Number(num)&&it.name===name){
if(it.text){box.value=it.text;box.dispatchEvent(new Event('input',{bubbles:true}));box.dispatchEvent(new Event('change',{bubbles:true}));n++;}break;}}}
done(n);}).catch(function(e){alert('오류: '+(e&&e.message)+'\\n교사앱 기동 상태를 확인하세요.');});})();`;
}

/** A "javascript:" address holding the whole script, URL-encoded (apostrophes too, which the encoder keeps). */
export function bookmarkletAddress(script: string): string {
  return `javascript:${encodeURIComponent(script).replace(/'/g, '%27')}`;
}

/** The input helper's bookmarklet for one record type (and area), with the screen's label in its message. */
export function buildNeisBookmarklet(recordType: string, area: string, label: string): string {
  const shown = label.replace(/'/g, '') || '특기사항';
  return bookmarkletAddress(
    bookmarkletScript(`${NEIS_BRIDGE_URL}?${bookmarkletQuery(recordType, area)}`, {
      empty: '입력할 데이터가 없습니다. 교사앱에서 먼저 채택하세요.',
      filledPrefix: `${shown}: 총 `,
      filledSuffix: '명 입력됨. 반드시 검토 후 저장하세요!',
      none: '일치하는 학생 행을 찾지 못했습니다. 입력 화면이 열려있는지 확인하세요.',
    }),
  );
}
