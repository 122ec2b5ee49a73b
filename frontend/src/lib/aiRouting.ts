// Which model and tier a screen's AI task goes to: sensitive record tasks only reach the premium cloud
// model with the teacher's consent and otherwise stay on an installed local model.
import { call, has } from './app.ts';
import { isRecord } from './errors.ts';
import { schoolServerGet } from './schoolServer.ts';

export const STANDARD_CLOUD_MODEL = 'gpt-4o-mini';
export const PREMIUM_CLOUD_MODEL = 'gpt-4o';
export const PREMIUM_TASKS: ReadonlySet<string> = new Set(['official_doc', 'report', 'long_form']);
export const SENSITIVE_TASKS: ReadonlySet<string> = new Set(['student_record', 'student_evaluation', 'counsel_opinion']);
export const LOCAL_PREFERENCES: readonly string[] = ['qwen2.5:1.5b', 'qwen2.5:7b', 'mistral', 'eeve-korean'];
export const NO_LOCAL_MODEL_MESSAGE =
  '로컬 AI 모델이 설치되어 있지 않습니다. 설정 > AI 모델 관리에서 모델을 먼저 받아주세요. (예: ollama pull qwen2.5:1.5b)';

export type Tier = 'premium' | 'standard';

export interface Route {
  model: string;
  tier: Tier;
  taskType: string;
  isCloud: boolean;
}

export function pickLocalModel(names: readonly string[]): string | null {
  for (const preference of LOCAL_PREFERENCES) {
    const found = names.find((name) => name.toLowerCase().includes(preference));
    if (found === undefined) continue;
    const lower = found.toLowerCase();
    if (!lower.includes('70b') && !lower.includes('32b')) return found;
  }
  return names.find((name) => !name.toLowerCase().includes('embed') && !name.toLowerCase().includes('exaone')) ?? null;
}

/** Model names out of a list of texts or of objects with a `name`; empty entries dropped. */
export function modelNames(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list
    .map((entry: unknown) => (typeof entry === 'string' ? entry : isRecord(entry) && typeof entry.name === 'string' ? entry.name : ''))
    .filter((name) => name.trim() !== '');
}

export interface RoutingSources {
  consent: () => Promise<boolean>;
  localModels: () => Promise<string[]>;
  serverModels: () => Promise<string[]>;
}

export async function localModelChoice(sources: RoutingSources): Promise<{ model: string } | null> {
  let names: string[];
  try {
    names = await sources.localModels();
  } catch {
    names = [];
  }
  if (names.length === 0) {
    try {
      names = await sources.serverModels();
    } catch {
      names = [];
    }
  }
  const model = pickLocalModel(names);
  return model === null ? null : { model };
}

// Set when the teacher chose to continue on the local model after the cloud quota ran out; it lasts
// as long as the page, so every later generation of this session stays local.
let preferLocal = false;

export function setPreferLocalModel(value: boolean): void {
  preferLocal = value;
}

export function prefersLocalModel(): boolean {
  return preferLocal;
}

async function local(taskType: string, sources: RoutingSources): Promise<Route | null> {
  const choice = await localModelChoice(sources);
  return choice === null ? null : { model: choice.model, tier: 'standard', taskType, isCloud: false };
}

export async function routeWith(
  taskType: string,
  sources: RoutingSources,
  useLocal: boolean = prefersLocalModel(),
): Promise<Route | null> {
  if (useLocal) return local(taskType, sources);
  if (SENSITIVE_TASKS.has(taskType)) {
    let consent: boolean;
    try {
      consent = await sources.consent();
    } catch {
      consent = false;
    }
    if (consent) return { model: PREMIUM_CLOUD_MODEL, tier: 'premium', taskType, isCloud: true };
    return local(taskType, sources);
  }
  if (PREMIUM_TASKS.has(taskType)) return { model: PREMIUM_CLOUD_MODEL, tier: 'premium', taskType, isCloud: true };
  return { model: STANDARD_CLOUD_MODEL, tier: 'standard', taskType, isCloud: true };
}

export const coreSources: RoutingSources = {
  consent: async () => (await has('GetCloudAIConsent')) && (await call<unknown>('GetCloudAIConsent')) === true,
  localModels: async () => {
    if (!(await has('GetLocalModels'))) return [];
    const value = await call<unknown>('GetLocalModels');
    return modelNames(typeof value === 'string' ? (JSON.parse(value) as unknown) : value);
  },
  serverModels: async () => {
    const status = await schoolServerGet('/api/core/ai/status');
    return isRecord(status) ? modelNames(status.models) : [];
  },
};

/** The route of a task type, or null when a local model is needed and none is installed. */
export function routeAI(taskType: string): Promise<Route | null> {
  return routeWith(taskType, coreSources);
}
