import { describe, expect, it } from 'vitest';
import { classFromServer, classQuery } from './classRoster.ts';

describe('the class from the school server', () => {
  it('keeps the users of the class by number, whatever the answer\'s shape', () => {
    const users = [
      { id: 'b', number: 2, name: '이바다', grade: 3, class_num: 2 },
      { id: 'x', number: 1, name: '다른 반', grade: 3, class_num: 1 },
      { id: 'a', number: 1, name: '김하늘', grade: 3, class_num: 2 },
    ];
    for (const answer of [users, { users }, { items: users }]) {
      const { students, raw } = classFromServer(answer, 3, 2);
      expect(students.map((student) => student.name)).toEqual(['김하늘', '이바다']);
      expect(raw).toHaveLength(2);
    }
    expect(classFromServer({ error: 'x' }, 3, 2).students).toEqual([]);
  });

  it('asks the school server for the class when it is known', () => {
    expect(classQuery(3, 2)).toBe('/api/core/users?role=student&page_size=200&grade=3&class_num=2');
    expect(classQuery(0, 2)).toBe('/api/core/users?role=student&page_size=200');
  });
});
