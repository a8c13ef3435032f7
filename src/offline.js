const APP_URL = "https://@VORNA_SERVICE_HOST@/select";

function go() {
  location.replace(APP_URL);
}

document.getElementById("retry").addEventListener("click", function () {
  document.getElementById("status").textContent = "Menghubungkan…";
  go();
});

// Begitu sistem melaporkan koneksi kembali, halaman mencoba lagi secara otomatis.
window.addEventListener("online", go);
