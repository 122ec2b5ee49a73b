// The class of the signed-in teacher for a record screen: the store's copy at once, then the school
// server's list of the class when the page is online and the class is known.
import { useEffect, useState } from 'react';
import type { Student } from '../features/behavior-opinion/behaviorOpinion.ts';
import { loadClass, refreshClassQuietly } from './classRoster.ts';

/** `grade` and `classNum` 0 read the whole roster (and never ask the server); `userId` reads it again for another teacher. */
export function useClassRoster(grade: number, classNum: number, userId: string | undefined, what: string): { students: Student[]; loading: boolean } {
  const [students, setStudents] = useState<Student[]>([]);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    const state = { live: true };
    void (async () => {
      try {
        const list = await loadClass(grade, classNum);
        if (state.live) setStudents(list);
      } catch (error) {
        console.error(`${what} 학생 명단 불러오기 실패`, error);
      } finally {
        if (state.live) setLoading(false);
      }
      if (grade === 0 || classNum === 0 || !navigator.onLine) return;
      const fresh = await refreshClassQuietly(grade, classNum);
      if (state.live && fresh.length > 0) setStudents(fresh);
    })();
    return () => {
      state.live = false;
    };
  }, [grade, classNum, userId, what]);
  return { students, loading };
}
