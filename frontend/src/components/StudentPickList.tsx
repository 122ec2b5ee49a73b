// The left column of the per-student record screens: the class, one button per student, the chosen
// one marked. `extra` adds something after a student's name (a score, a mark).
import type { ReactNode } from 'react';
import './studentPickList.css';

export const STUDENT_PICK = {
  title: (count: number) => `학생 목록 (${String(count)}명)`,
  loading: '불러오는 중...',
  emptyFirst: '학생관리에서',
  emptySecond: '학생을 먼저 등록하세요.',
  numberSuffix: '번',
};

export const AI_NOTICE =
  'AI 생성 콘텐츠는 오류가 있을 수 있으니 사용 전 반드시 확인하시기 바랍니다. (AI-generated content may have errors. Please verify before use.)';

/** The warning the record screens show above AI-drafted texts. */
export function AiNotice() {
  return <p className="ai-notice">⚠️ {AI_NOTICE}</p>;
}

/** What the list needs of a student. */
export interface PickStudent {
  id: string;
  number: number;
  name: string;
}

export function StudentPickList<S extends PickStudent>({
  students, loading, selectedId, onChoose, extra,
}: {
  students: readonly S[];
  loading: boolean;
  selectedId: string | null;
  onChoose: (student: S) => void;
  extra?: (student: S) => ReactNode;
}) {
  return (
    <aside className="student-pick" aria-label={STUDENT_PICK.title(students.length)}>
      <h2>{STUDENT_PICK.title(students.length)}</h2>
      {loading ? (
        <p className="muted">{STUDENT_PICK.loading}</p>
      ) : students.length === 0 ? (
        <p className="muted">
          {STUDENT_PICK.emptyFirst}
          <br />
          {STUDENT_PICK.emptySecond}
        </p>
      ) : (
        <ul>
          {students.map((student) => (
            <li key={student.id}>
              <button
                type="button"
                className={selectedId === student.id ? 'selected' : ''}
                aria-pressed={selectedId === student.id}
                onClick={() => { onChoose(student); }}
              >
                <span className="student-pick-number">{student.number}{STUDENT_PICK.numberSuffix}</span>{' '}
                <span className="student-pick-name">{student.name}</span>
                {extra === undefined ? null : <> {extra(student)}</>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
