import { useEffect, useMemo, useState, type SyntheticEvent } from 'react';
import { toast } from '../../components/toast.ts';
import { call, offered } from '../../lib/app.ts';
import { errorMessage } from '../../lib/errors.ts';
import { localTime } from '../../lib/localTime.ts';
import { readLocal } from '../../lib/storage.ts';
import {
  actionLabel, buildCsv, buildPrintHtml, checkActivityPassword, csvFileName, DEFAULT_PAGE_SIZE, EMPTY_FILTER,
  filterEntries, LOAD_LIMIT, PAGE_SIZES, pageCount, pageOf, parseEntries, type ActivityEntry, type ActivityFilter,
} from './activityLog.ts';
import { ACTIVITY } from './texts.ts';
import './activityLog.css';

function Gate({ mode, onOpen }: { mode: 'school' | 'personal'; onOpen: () => void }) {
  const [password, setPassword] = useState('');
  const [checking, setChecking] = useState(false);
  const [problem, setProblem] = useState('');

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    setChecking(true);
    setProblem('');
    const loginOffered = await offered('Login').catch(() => false);
    const result = await checkActivityPassword({ mode, password, call, readLocal, loginOffered });
    setChecking(false);
    if (result === null) onOpen();
    else setProblem(result);
  };

  return (
    <form className="activity-gate" onSubmit={(event) => void submit(event)}>
      <h2>
        <i className="fi fi-rr-lock" aria-hidden="true" /> {ACTIVITY.gateTitle}
      </h2>
      <p>{ACTIVITY.gateLine}</p>
      <input
        aria-label={ACTIVITY.gatePasswordLabel}
        type="password"
        autoComplete="current-password"
        autoFocus
        placeholder={ACTIVITY.gatePlaceholder}
        value={password}
        onChange={(event) => {
          setPassword(event.target.value);
        }}
      />
      {problem !== '' && (
        <p className="inline-error" role="alert">
          {problem}
        </p>
      )}
      <button type="submit" className="primary" disabled={checking}>
        {checking ? ACTIVITY.checking : ACTIVITY.unlock}
      </button>
    </form>
  );
}

async function fetchEntries(): Promise<ActivityEntry[]> {
  try {
    return parseEntries(await call<unknown>('GetActivityLog', LOAD_LIMIT));
  } catch (error) {
    console.error('활동 기록 불러오기 실패', error);
    return [];
  }
}

function shown(value: string): string {
  return value === '' ? '—' : value;
}

function ActivityList() {
  const [entries, setEntries] = useState<ActivityEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [filter, setFilter] = useState<ActivityFilter>(EMPTY_FILTER);
  const [page, setPage] = useState(1);
  const [size, setSize] = useState(DEFAULT_PAGE_SIZE);

  useEffect(() => {
    const state = { live: true };
    void fetchEntries().then((list) => {
      if (!state.live) return;
      setEntries(list);
      setLoading(false);
    });
    return () => {
      state.live = false;
    };
  }, []);

  const reload = async () => {
    setLoading(true);
    setEntries(await fetchEntries());
    setLoading(false);
  };

  const filtered = useMemo(() => filterEntries(entries, filter), [entries, filter]);
  const pages = pageCount(filtered.length, size);
  const current = Math.min(page, pages);
  const { shown: rows, first, last } = pageOf(filtered, current, size);

  const changeFilter = (next: Partial<ActivityFilter>) => {
    setFilter((old) => ({ ...old, ...next }));
    setPage(1);
  };

  const exportCsv = async () => {
    try {
      if (!(await offered('SaveTextFileAs'))) {
        toast.error(ACTIVITY.noSave);
        return;
      }
      const saved = await call<string>('SaveTextFileAs', csvFileName(new Date()), buildCsv(filtered));
      if (saved !== '') toast.success(ACTIVITY.exported);
    } catch (error) {
      toast.error(`${ACTIVITY.exportFailed}${errorMessage(error)}`);
    }
  };

  const print = async () => {
    try {
      if (!(await offered('OpenPrintHTML'))) {
        toast.error(ACTIVITY.noPrint);
        return;
      }
      await call('OpenPrintHTML', buildPrintHtml(filtered, localTime(new Date().toISOString())));
      toast.success(ACTIVITY.printed);
    } catch (error) {
      toast.error(`${ACTIVITY.printFailed}${errorMessage(error)}`);
    }
  };

  return (
    <div className="activity-page">
      <header className="activity-head">
        <div>
          <h2>{ACTIVITY.title}</h2>
          <p className="activity-note">{ACTIVITY.note}</p>
        </div>
        <div className="activity-actions">
          <button type="button" onClick={() => void reload()}>
            <i className="fi fi-rr-refresh" aria-hidden="true" /> {ACTIVITY.refresh}
          </button>
          <button type="button" onClick={() => void exportCsv()}>
            <i className="fi fi-rr-file-excel" aria-hidden="true" /> {ACTIVITY.exportCsv}
          </button>
          <button type="button" onClick={() => void print()}>
            <i className="fi fi-rr-print" aria-hidden="true" /> {ACTIVITY.print}
          </button>
        </div>
      </header>

      <div className="activity-filters">
        <input
          type="search"
          aria-label={ACTIVITY.search}
          placeholder={ACTIVITY.search}
          value={filter.search}
          onChange={(event) => {
            changeFilter({ search: event.target.value });
          }}
        />
        <span className="activity-range">
          <span>{ACTIVITY.range}</span>
          <input
            type="date"
            aria-label={ACTIVITY.rangeFrom}
            value={filter.from}
            onChange={(event) => {
              changeFilter({ from: event.target.value });
            }}
          />
          <span aria-hidden="true">~</span>
          <input
            type="date"
            aria-label={ACTIVITY.rangeTo}
            value={filter.to}
            onChange={(event) => {
              changeFilter({ to: event.target.value });
            }}
          />
        </span>
        <button
          type="button"
          onClick={() => {
            changeFilter(EMPTY_FILTER);
          }}
        >
          {ACTIVITY.resetFilters}
        </button>
      </div>

      <div className="activity-table-wrap">
        <table className="activity-table">
          <thead>
            <tr>
              {ACTIVITY.columns.map((name) => (
                <th key={name} scope="col">
                  {name}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {loading ? (
              <tr>
                <td colSpan={5} className="activity-empty">
                  {ACTIVITY.loading}
                </td>
              </tr>
            ) : rows.length === 0 ? (
              <tr>
                <td colSpan={5} className="activity-empty">
                  {ACTIVITY.empty}
                </td>
              </tr>
            ) : (
              rows.map((entry, index) => (
                <tr key={entry.id}>
                  <td>{first + index}</td>
                  <td className="activity-time">{localTime(entry.created_at)}</td>
                  <td className="activity-action">{actionLabel(entry.action)}</td>
                  <td className="activity-id">{shown(entry.resource_id)}</td>
                  <td>{shown(entry.detail)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>

      <footer className="activity-footer">
        <span>
          총 {filtered.length}건 중 {first}-{last}건 표시
        </span>
        <span className="activity-pages">
          <button
            type="button"
            disabled={current <= 1}
            onClick={() => {
              setPage(current - 1);
            }}
          >
            {ACTIVITY.previous}
          </button>
          <span>
            페이지 {current} / {pages}
          </span>
          <button
            type="button"
            disabled={current >= pages}
            onClick={() => {
              setPage(current + 1);
            }}
          >
            {ACTIVITY.next}
          </button>
        </span>
        <select
          aria-label="페이지 크기"
          value={size}
          onChange={(event) => {
            setSize(Number(event.target.value));
            setPage(1);
          }}
        >
          {PAGE_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}개씩 보기
            </option>
          ))}
        </select>
      </footer>
    </div>
  );
}

/** The audit log behind the account password, asked once each time the screen is opened. */
export function ActivityLogPage({ mode }: { mode: 'school' | 'personal' }) {
  const [open, setOpen] = useState(false);
  if (!open)
    return (
      <Gate
        mode={mode}
        onOpen={() => {
          setOpen(true);
        }}
      />
    );
  return <ActivityList />;
}
