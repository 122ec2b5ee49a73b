import { useEffect, useState } from 'react';
import { call } from '../../lib/app.ts';
import {
  RECENT_LOGS_EMPTY,
  RECENT_LOGS_FAILED,
  RECENT_LOGS_HEADING,
  RECENT_LOGS_LOADING,
} from './texts.ts';
import './StartScreen.css';

type LogsState =
  | { kind: 'loading' }
  | { kind: 'loaded'; text: string }
  | { kind: 'failed'; message: string };

export interface StartScreenProps {
  /** Where the recent log lines come from; the core unless a test gives another source. */
  loadRecentLogs?: () => Promise<string>;
}

function recentLogsFromCore(): Promise<string> {
  return call<string>('GetRecentLogs');
}

export function StartScreen({ loadRecentLogs = recentLogsFromCore }: StartScreenProps) {
  const [logs, setLogs] = useState<LogsState>({ kind: 'loading' });

  useEffect(() => {
    let current = true;
    loadRecentLogs().then(
      (text) => {
        if (current) setLogs({ kind: 'loaded', text });
      },
      (error: unknown) => {
        const message = error instanceof Error ? error.message : String(error);
        if (current) setLogs({ kind: 'failed', message });
      },
    );
    return () => {
      current = false;
    };
  }, [loadRecentLogs]);

  return (
    <section className="panel" aria-labelledby="recent-logs-heading">
      <h2 id="recent-logs-heading">{RECENT_LOGS_HEADING}</h2>
      {logs.kind === 'loading' && <p className="muted">{RECENT_LOGS_LOADING}</p>}
      {logs.kind === 'failed' && (
        <p className="error" role="alert">
          {RECENT_LOGS_FAILED}: {logs.message}
        </p>
      )}
      {logs.kind === 'loaded' && (
        <pre className="recent-logs" data-testid="recent-logs">
          {logs.text === '' ? RECENT_LOGS_EMPTY : logs.text}
        </pre>
      )}
    </section>
  );
}
