import { describe, expect, it } from 'vitest';
import {
  localModelChoice, modelNames, pickLocalModel, routeWith, setPreferLocalModel, type RoutingSources,
} from './aiRouting.ts';

describe('pickLocalModel', () => {
  it.each([
    [['qwen2.5:32b', 'qwen2.5:1.5b'], 'qwen2.5:1.5b'],
    [['mistral:70b', 'mistral:7b'], 'mistral:70b'],
    [['nomic-embed-text', 'exaone3.5'], null],
    [['mistral', 'qwen2.5:7b'], 'qwen2.5:7b'],
    [['llama3', 'EEVE-Korean-10.8B'], 'EEVE-Korean-10.8B'],
    [['nomic-embed-text', 'llama3'], 'llama3'],
    [[], null],
  ])('%j → %s', (names, chosen) => {
    expect(pickLocalModel(names)).toBe(chosen);
  });

  it('reads names out of texts and objects', () => {
    expect(modelNames(['a', { name: 'b' }, { name: '' }, 3, ''])).toEqual(['a', 'b']);
  });
});

function sources(consent: boolean | Error, local: string[] | Error, server: string[] | Error = []): RoutingSources {
  const answer = <T,>(value: T | Error) => () => (value instanceof Error ? Promise.reject(value) : Promise.resolve(value));
  return { consent: answer(consent), localModels: answer(local), serverModels: answer(server) };
}

describe('routeWith', () => {
  it.each([
    ['student_record', sources(true, []), false, { model: 'gpt-4o', tier: 'premium', isCloud: true }],
    ['student_record', sources(false, ['qwen2.5:7b']), false, { model: 'qwen2.5:7b', tier: 'standard', isCloud: false }],
    ['counsel_opinion', sources(new Error('없음'), ['mistral']), false, { model: 'mistral', isCloud: false }],
    ['student_evaluation', sources(false, []), false, null],
    ['student_record', sources(false, new Error('x'), [' ', 'qwen2.5:1.5b']), false, { model: 'qwen2.5:1.5b', isCloud: false }],
    ['report', sources(false, []), false, { model: 'gpt-4o', tier: 'premium', isCloud: true }],
    ['general', sources(false, []), false, { model: 'gpt-4o-mini', tier: 'standard', isCloud: true }],
    ['', sources(false, []), false, { model: 'gpt-4o-mini', tier: 'standard', isCloud: true }],
    ['report', sources(true, ['mistral']), true, { model: 'mistral', tier: 'standard', isCloud: false }],
    ['student_record', sources(true, ['mistral']), true, { model: 'mistral', isCloud: false }],
  ])('%s (%#)', async (task, given, useLocal, expected) => {
    const route = await routeWith(task, given, useLocal);
    if (expected === null) expect(route).toBeNull();
    else expect(route).toMatchObject({ ...expected, taskType: task });
  });

  it('falls back to the school server only when the local list is empty', async () => {
    expect(await localModelChoice(sources(false, ['mistral'], ['qwen2.5:7b']))).toEqual({ model: 'mistral' });
    expect(await localModelChoice(sources(false, [], new Error('refused')))).toBeNull();
  });

  it('keeps every later task of the page on the local model once the quota dialog chose it', async () => {
    const consented = sources(true, ['mistral']);
    expect(await routeWith('report', consented)).toMatchObject({ isCloud: true });
    setPreferLocalModel(true);
    try {
      expect(await routeWith('report', consented)).toMatchObject({ model: 'mistral', isCloud: false });
      expect(await routeWith('student_record', consented)).toMatchObject({ model: 'mistral', isCloud: false });
      expect(await routeWith('general', sources(true, []))).toBeNull();
    } finally {
      setPreferLocalModel(false);
    }
    expect(await routeWith('student_record', consented)).toMatchObject({ isCloud: true });
  });
});
