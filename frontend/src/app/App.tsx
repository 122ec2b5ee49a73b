import { StartScreen } from '../features/start/StartScreen.tsx';
import { APP_TITLE } from './texts.ts';

export function App() {
  return (
    <div className="app">
      <header className="app-header">
        <h1>{APP_TITLE}</h1>
      </header>
      <main className="app-main">
        <StartScreen />
      </main>
    </div>
  );
}
