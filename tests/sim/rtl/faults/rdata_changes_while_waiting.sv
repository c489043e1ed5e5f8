// The reference block (sim/rtl/tavro_gpio.sv, its port list and registers) with
// one protocol fault planted, which the bus must find: while its read response
// waits for RREADY, RDATA follows the live read address instead of holding the
// value read.
module rdata_changes_while_waiting (
    input  logic        aclk,
    input  logic        aresetn,
    /* verilator lint_off UNUSEDSIGNAL */  // bits 1:0: the strobe says the bytes
    input  logic [10:0] s_axi_awaddr,
    /* verilator lint_on UNUSEDSIGNAL */
    input  logic        s_axi_awvalid,
    output logic        s_axi_awready,
    input  logic [31:0] s_axi_wdata,
    input  logic [ 3:0] s_axi_wstrb,
    input  logic        s_axi_wvalid,
    output logic        s_axi_wready,
    output logic [ 1:0] s_axi_bresp,
    output logic        s_axi_bvalid,
    input  logic        s_axi_bready,
    /* verilator lint_off UNUSEDSIGNAL */
    input  logic [10:0] s_axi_araddr,
    /* verilator lint_on UNUSEDSIGNAL */
    input  logic        s_axi_arvalid,
    output logic        s_axi_arready,
    output logic [31:0] s_axi_rdata,
    output logic [ 1:0] s_axi_rresp,
    output logic        s_axi_rvalid,
    input  logic        s_axi_rready,
    output logic [17:0] gpio1_level,
    output logic [17:0] gpio1_enable,
    output logic [17:0] gpio2_level,
    output logic [17:0] gpio2_enable
);
  localparam logic [8:0] Gpio1Data = 9'(11'h480 >> 2);
  localparam logic [8:0] Gpio1Enable = 9'(11'h488 >> 2);
  localparam logic [8:0] Gpio2Data = 9'(11'h500 >> 2);
  localparam logic [8:0] Gpio2Enable = 9'(11'h508 >> 2);

  logic [31:0] gpio1_data_q, gpio1_enable_q, gpio2_data_q, gpio2_enable_q;

  // One write at a time: its address and its data, each held until both came.
  logic aw_held, w_held;
  logic [8:0] aw_word;
  logic [31:0] w_data;
  logic [3:0] w_strb;

  assign s_axi_awready = !aw_held && !s_axi_bvalid;
  assign s_axi_wready = !w_held && !s_axi_bvalid;
  assign s_axi_bresp = 2'b00;
  assign s_axi_arready = !s_axi_rvalid;
  assign s_axi_rresp = 2'b00;

  // Written without `return`, which yosys 0.23 (the formal proof's) cannot read.
  function automatic logic [31:0] merge(logic [31:0] old, logic [31:0] value, logic [3:0] strb);
    merge = old;
    for (int b = 0; b < 4; b++) begin
      if (strb[b]) merge[8*b+:8] = value[8*b+:8];
    end
  endfunction

  function automatic logic [31:0] register_at(logic [8:0] word);
    case (word)
      Gpio1Data: register_at = gpio1_data_q;
      Gpio1Enable: register_at = gpio1_enable_q;
      Gpio2Data: register_at = gpio2_data_q;
      Gpio2Enable: register_at = gpio2_enable_q;
      default: register_at = 32'hFFFF_FFFF;
    endcase
  endfunction

  always_ff @(posedge aclk) begin
    if (!aresetn) begin
      gpio1_data_q <= '0;
      gpio1_enable_q <= '0;
      gpio2_data_q <= '0;
      gpio2_enable_q <= '0;
      aw_held <= 1'b0;
      w_held <= 1'b0;
      aw_word <= '0;
      w_data <= '0;
      w_strb <= '0;
      s_axi_bvalid <= 1'b0;
      s_axi_rvalid <= 1'b0;
      s_axi_rdata <= '0;
    end else begin
      if (s_axi_awvalid && s_axi_awready) begin
        aw_held <= 1'b1;
        aw_word <= s_axi_awaddr[10:2];
      end
      if (s_axi_wvalid && s_axi_wready) begin
        w_held <= 1'b1;
        w_data <= s_axi_wdata;
        w_strb <= s_axi_wstrb;
      end
      if (aw_held && w_held) begin
        case (aw_word)
          Gpio1Data: gpio1_data_q <= merge(gpio1_data_q, w_data, w_strb);
          Gpio1Enable: gpio1_enable_q <= merge(gpio1_enable_q, w_data, w_strb);
          Gpio2Data: gpio2_data_q <= merge(gpio2_data_q, w_data, w_strb);
          Gpio2Enable: gpio2_enable_q <= merge(gpio2_enable_q, w_data, w_strb);
          default: ;  // not a register: ignored
        endcase
        aw_held <= 1'b0;
        w_held <= 1'b0;
        s_axi_bvalid <= 1'b1;
      end
      if (s_axi_bvalid && s_axi_bready) s_axi_bvalid <= 1'b0;
      if (s_axi_arvalid && s_axi_arready) s_axi_rvalid <= 1'b1;
      // FAULT: read again every cycle the response waits
      if ((s_axi_arvalid && s_axi_arready) || s_axi_rvalid)
        s_axi_rdata <= register_at(s_axi_araddr[10:2]);
      if (s_axi_rvalid && s_axi_rready) s_axi_rvalid <= 1'b0;
    end
  end

  assign gpio1_level  = gpio1_data_q[17:0];
  assign gpio1_enable = gpio1_enable_q[17:0];
  assign gpio2_level  = gpio2_data_q[17:0];
  assign gpio2_enable = gpio2_enable_q[17:0];
endmodule
