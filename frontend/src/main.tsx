import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App.tsx';
import { takeLaunchToken } from './lib/app.ts';
import './app/app.css';

// First thing: the token leaves the address bar before anything can show or store the URL.
takeLaunchToken();

const root = document.getElementById('root');
if (root === null) throw new Error('#root is missing from index.html');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
