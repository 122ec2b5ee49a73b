// The behaviour-opinion bookmarklet: the input helper's NEIS bookmarklet fixed to the behaviour opinions,
// with texts of its own.
import { bookmarkletAddress, bookmarkletScript, NEIS_BRIDGE_URL } from '../../lib/neis/inputHelper.ts';
import { BOOKMARKLET } from './texts.ts';

export const BEHAVIOR_BRIDGE_URL = `${NEIS_BRIDGE_URL}?type=behavior`;

export function buildBehaviorBookmarklet(): string {
  return bookmarkletAddress(
    bookmarkletScript(BEHAVIOR_BRIDGE_URL, {
      empty: BOOKMARKLET.empty,
      filledPrefix: BOOKMARKLET.filledPrefix,
      filledSuffix: BOOKMARKLET.filledSuffix,
      none: BOOKMARKLET.none,
    }),
  );
}
