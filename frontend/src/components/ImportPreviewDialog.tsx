// A modal preview of spreadsheet rows before they are imported: counts of matched and unmatched rows,
// unmatched rows tinted and marked, and confirm/cancel.
import { useId } from 'react';
import { Modal } from './Modal.tsx';

export interface PreviewColumn {
  key: string;
  label: string;
}

export type PreviewCells = Readonly<Record<string, string | number | boolean | undefined>>;

export interface ImportPreviewDialogProps {
  title: string;
  columns: readonly PreviewColumn[];
  rows: readonly PreviewCells[];
  matched?: number | null;
  unmatched?: number | null;
  note?: string;
  busy: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

const text = (value: string | number | boolean | undefined): string =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

export function ImportPreviewDialog({ title, columns, rows, matched, unmatched, note, busy, onConfirm, onCancel }: ImportPreviewDialogProps) {
  const titleId = useId();
  const counts = typeof matched === 'number' && typeof unmatched === 'number';
  return (
    <Modal labelledBy={titleId} className="import-preview" onBackdrop={() => { if (!busy) onCancel(); }}>
      <header className="import-preview-head">
        <h2 id={titleId}>{title}</h2>
        {note !== undefined && note !== '' && <p className="import-preview-note">{note}</p>}
        {counts && (
          <p className="import-preview-counts">
            <span className="import-matched">매칭 {matched}건</span>
            <span className="import-unmatched">미매칭 {unmatched}건 (가져오기 제외)</span>
          </p>
        )}
      </header>
      <div className="import-preview-table">
        {rows.length === 0 ? (
          <p className="import-preview-empty">표시할 행이 없습니다.</p>
        ) : (
          <table>
            <thead>
              <tr>
                <th scope="col">상태</th>
                {columns.map((column) => <th key={column.key} scope="col">{column.label}</th>)}
              </tr>
            </thead>
            <tbody>
              {rows.map((row, index) => {
                const unmatchedRow = row.matched === false;
                return (
                  // Preview rows have no ids; their order is fixed while the dialog is open.
                  <tr key={index} className={unmatchedRow ? 'is-unmatched' : undefined}>
                    <td className="import-status">{unmatchedRow ? '미매칭' : '✓'}</td>
                    {columns.map((column) => <td key={column.key}>{text(row[column.key])}</td>)}
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
      <footer className="import-preview-actions">
        <button type="button" onClick={onCancel} disabled={busy}>취소</button>
        <button type="button" className="primary" onClick={onConfirm} disabled={busy}>{busy ? '가져오는 중…' : '확인'}</button>
      </footer>
    </Modal>
  );
}
